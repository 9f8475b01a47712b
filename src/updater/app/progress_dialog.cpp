#include "updater/app/progress_dialog.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "qtcommon/message_box.h"

namespace halv::updater {

namespace {

// The window is 186 x 95 dialog units; a dialog unit is a quarter of the average character
// width across and an eighth of the line height down.
QSize DialogUnits(const QWidget& widget, int x, int y) {
  const QFontMetrics metrics(widget.font());
  return {metrics.averageCharWidth() * x / 4, metrics.height() * y / 8};
}

}  // namespace

ProgressDialog::ProgressDialog(QWidget* owner, const QString& title, const QString& stop_text,
                               bool stop_button)
    : QDialog(owner) {
  setObjectName(QStringLiteral("161"));
  setModal(false);
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  const int ids[3] = {1006, 1007, 1008};
  for (int i = 0; i < 3; ++i) {
    lines_[i] = new QLabel(this);
    lines_[i]->setObjectName(QString::number(ids[i]));
    lines_[i]->setAlignment(Qt::AlignCenter);
    layout->addWidget(lines_[i]);
  }
  // Between checkpoints nothing else of the program runs; the bar moves each time the
  // window repaints, so a person sees that work goes on (our choice for long gaps).
  busy_ = new QProgressBar(this);
  busy_->setObjectName(QStringLiteral("busy"));
  busy_->setRange(0, 0);
  busy_->setTextVisible(false);
  busy_->setMaximumHeight(QFontMetrics(font()).height() / 2 + 4);
  layout->addWidget(busy_);
  stop_ = new QPushButton(stop_text, this);
  stop_->setObjectName(QStringLiteral("2"));
  stop_->setAutoDefault(false);
  stop_->setVisible(stop_button);
  connect(stop_, &QPushButton::clicked, this, [this] { stop_pressed_ = true; });
  layout->addWidget(stop_, 0, Qt::AlignHCenter);
  // Wide enough for the caption too ("Kelvora Halvic Managed Care Update").
  setFixedSize(DialogUnits(*this, 186, 95)
                   .expandedTo(layout->sizeHint())
                   .expandedTo(QSize(qt::CaptionWidth(*this, title), 0)));
}

void ProgressDialog::setLine(int line, const QString& text) {
  if (line < 0 || line > 2) return;
  lines_[line]->setText(text);
}

QString ProgressDialog::line(int line) const {
  return line >= 0 && line <= 2 ? lines_[line]->text() : QString();
}

bool ProgressDialog::takeStopPress() {
  const bool pressed = stop_pressed_;
  stop_pressed_ = false;
  return pressed;
}

void ProgressDialog::reject() {
  if (!stop_->isHidden()) stop_pressed_ = true;
}

void ProgressDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  reject();
}

}  // namespace halv::updater
