// About dialog 103: the program's icon, name, maker, version and rights; OK closes it.
#pragma once

#include "qtcommon/about_dialog.h"

namespace halv::viewer {

class AboutDialog : public qt::ProgramAboutDialog {
 public:
  explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace halv::viewer
