/*
 * Hands the core's messages to ShowMessageBox() and returns the answer once the user has chosen.
 */
#include "qtcommon/qt_user_interface.h"

#include "qtcommon/message_box.h"

namespace halv::qt {

Answer QtUserInterface::message(std::string_view caption, std::string_view text, Icon icon,
                                Buttons buttons) {
  return ShowMessageBox(nullptr, caption, text, icon, buttons);
}

}  // namespace halv::qt
