// Dialog 161, the modeless progress window of the updater's long commands: three centred
// lines, the stop button (its text given by the command, or hidden), and a busy bar that
// moves whenever the window gets to repaint.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace halv::updater {

class ProgressDialog : public QDialog {
 public:
  ProgressDialog(QWidget* owner, const QString& title, const QString& stop_text, bool stop_button);

  // Line 0, 1 or 2 (controls 1006, 1007, 1008); other numbers do nothing.
  void setLine(int line, const QString& text);
  QString line(int line) const;

  // True once when the stop button (or Esc, or the window's close box) was used since the
  // last call.
  bool takeStopPress();

 protected:
  void reject() override;  // Esc: a press of the stop button, never a close
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* lines_[3];
  QProgressBar* busy_;
  QPushButton* stop_;
  bool stop_pressed_ = false;
};

}  // namespace halv::updater
