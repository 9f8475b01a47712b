#include "qtcommon/message_box.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSpacerItem>

#include "qtcommon/qt_text.h"

namespace halv::qt {

namespace {

QMessageBox::Icon BoxIcon(Icon icon) {
  switch (icon) {
    case Icon::Error:
      return QMessageBox::Critical;
    case Icon::Warning:
      return QMessageBox::Warning;
    case Icon::Information:
      return QMessageBox::Information;
    case Icon::Question:
      return QMessageBox::Question;
    case Icon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons BoxButtons(Buttons buttons) {
  switch (buttons) {
    case Buttons::Ok:
      return QMessageBox::Ok;
    case Buttons::OkCancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case Buttons::YesNo:
      return QMessageBox::Yes | QMessageBox::No;
    case Buttons::YesNoCancel:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case Buttons::RetryCancel:
      return QMessageBox::Retry | QMessageBox::Cancel;
  }
  return QMessageBox::Ok;
}

Answer ToAnswer(int button) {
  switch (button) {
    case QMessageBox::Cancel:
      return Answer::Cancel;
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    case QMessageBox::Retry:
      return Answer::Retry;
    default:
      return Answer::Ok;
  }
}

// A Yes/No box answers only by its buttons: Esc and the close box would otherwise count as
// No, and a question such as "Process another diskette?" would go on with a choice nobody
// made. Boxes with a Cancel or an OK button keep Esc and the close box for it.
class ButtonsOnly : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) {
      event->ignore();
      return true;
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
      if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)) return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

int CaptionWidth(const QWidget& window, const QString& caption) {
  // The window manager's title bar: the caption in the title font (about the widget's font),
  // the window icon before it and up to three title buttons after it, and the frame.
  const QFontMetrics metrics(window.font());
  return metrics.horizontalAdvance(caption) + 5 * metrics.height() + 24;
}

Answer ShowMessageBox(QWidget* parent, std::string_view caption, std::string_view text, Icon icon,
                      Buttons buttons, const std::function<void(QMessageBox&)>& before_showing) {
  QMessageBox box(BoxIcon(icon), ToQt(caption), ToQt(text), BoxButtons(buttons), parent);
  ButtonsOnly buttons_only;
  if (buttons == Buttons::YesNo) {
    box.installEventFilter(&buttons_only);
    box.setWindowFlag(Qt::WindowCloseButtonHint, false);
  }
  // The box sizes itself to its text and buttons; a row as wide as the caption keeps a short
  // text's box from cutting the caption ("Kelvora H…ce Update").
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(CaptionWidth(box, box.windowTitle()), 0, QSizePolicy::Minimum,
                                  QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  if (before_showing) before_showing(box);
  // A message during long work (a search shows "No Match Found!" with the wait cursor on)
  // gets the ordinary arrow while it waits for the user.
  const bool busy = QApplication::overrideCursor() != nullptr;
  if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
  const int chosen = box.exec();
  if (busy) QApplication::restoreOverrideCursor();
  return ToAnswer(chosen);
}

}  // namespace halv::qt
