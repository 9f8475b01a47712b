// About dialog 103: the program's icon, name, maker, version and rights; OK closes it.
#pragma once

#include <QDialog>

namespace halv::viewer {

class AboutDialog : public QDialog {
 public:
  explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace halv::viewer
