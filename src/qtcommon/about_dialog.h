// About dialog 103 of a program: its icon, name (static 1008), maker (static 1012), version
// and rights lines; OK or Esc closes it.
#pragma once

#include <QDialog>
#include <QIcon>

namespace halv::qt {

class ProgramAboutDialog : public QDialog {
 public:
  ProgramAboutDialog(QWidget* parent, const QString& caption, const QString& program,
                     const QIcon& icon);
};

}  // namespace halv::qt
