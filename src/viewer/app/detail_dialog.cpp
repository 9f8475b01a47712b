#include "viewer/app/detail_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "viewer/app/dialog_support.h"
#include "viewer/app/qt_text.h"

namespace halv::viewer {

namespace {

constexpr int kNotesRows = 16;
constexpr int kMaxFieldRows = 5;

}  // namespace

DetailDialog::DetailDialog(const DetailView& view, QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(view.dialog));
  setWindowTitle(ToQt(view.title));
  const bool notes = view.title == "Notes";

  // The fields sit in an area that scrolls only on a screen too small for them (fitInto).
  auto* fields = new QWidget(this);
  auto* grid = new QGridLayout(fields);
  grid->setContentsMargins(0, 0, 0, 0);
  int row = 0;
  for (const DetailField& field : view.fields) {
    auto* label = new QLabel(ToQt(field.label), this);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    auto* edit = new QPlainTextEdit(this);
    edit->setObjectName(QString::number(field.control));
    // The texts are for reading (and copying): Tab moves to the next one and Enter reaches
    // the dialog, so Enter closes it as it opened it from the main window.
    edit->setReadOnly(true);
    edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    edit->setTabChangesFocus(true);
    // The text's line breaks are "\r\n"; the edit wants "\n".
    QString text = ToQt(field.text);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    edit->setPlainText(text);
    const int rows =
        notes ? kNotesRows
              : std::clamp(static_cast<int>(text.count(QLatin1Char('\n'))) + 1, 1, kMaxFieldRows);
    const int line = edit->fontMetrics().lineSpacing();
    const int margins =
        static_cast<int>(2 * edit->document()->documentMargin()) + 2 * edit->frameWidth() + 4;
    edit->setFixedHeight(rows * line + margins);
    edit->setMinimumWidth(notes ? 520 : 360);
    auto* explanation = new QLabel(ToQt(field.explanation), this);
    explanation->setObjectName(QStringLiteral("explain%1").arg(field.control));
    explanation->setEnabled(false);  // shown in the gray of secondary text
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(explanation, row + 1, 1);
    row += 2;
  }

  // One "Close" button, the default: Enter and Esc close the dialog alike.
  QPushButton* close = MakeButton(this, QStringLiteral("Close"), 2, true);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidget(fields);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scroll_);
  layout->addLayout(ButtonRow({close}));
  fitInto(AvailableScreenArea(*this));
}

void DetailDialog::fitInto(const QRect& available) {
  FitScrollingArea(*this, *scroll_, scroll_->widget()->sizeHint(), available,
                   3 * fontMetrics().height());
  adjustSize();
}

void DetailDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  MoveFromDefaultPosition(*this, moved_, QPoint(10, 44));
}

}  // namespace halv::viewer
