#include "viewer/app/detail_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "viewer/app/dialog_support.h"
#include "viewer/app/qt_text.h"

namespace halv::viewer {

namespace {

constexpr int kNotesRows = 16;
constexpr int kFieldWidth = 360;  // pixels
constexpr int kNotesWidth = 520;

// The lines `text` takes when wrapped as a plain text edit wraps it (at word boundaries, a
// word longer than the line anywhere) in lines of `width` pixels.
int WrappedLines(const QString& text, const QFont& font, qreal width) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  int lines = 0;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, font);
    layout.setTextOption(option);
    layout.beginLayout();
    int here = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      ++here;
    }
    layout.endLayout();
    lines += std::max(here, 1);
  }
  return lines;
}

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
    // Rows for every line of the field wrapped at the edit's width, so no line is ever half
    // hidden behind a scroll bar: the longest field (seven plan-code texts of at most 110
    // characters) stays a few dozen rows, and on a screen too short the fields scroll as a
    // whole (fitInto). The notes keep their 16 rows and scroll. The width wrapped at errs on
    // the narrow side (the cursor's pixel, rounding at fractional scales): one row too many
    // is harmless, one too few hides a line.
    const int width = notes ? kNotesWidth : kFieldWidth;
    const int margins =
        static_cast<int>(2 * edit->document()->documentMargin()) + 2 * edit->frameWidth() + 4;
    const int rows = notes ? kNotesRows : WrappedLines(text, edit->font(), width - margins);
    const int line = edit->fontMetrics().lineSpacing();
    edit->setFixedHeight(rows * line + margins);
    edit->setMinimumWidth(width);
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
