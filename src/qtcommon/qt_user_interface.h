// The user interface for the core of the programs with windows: message boxes with the core's
// caption, text, icon and buttons, shown without owner window.
#pragma once

#include "common/ui.h"

namespace halv::qt {

class QtUserInterface : public UserInterface {
 public:
  Answer message(std::string_view caption, std::string_view text, Icon icon,
                 Buttons buttons) override;
};

}  // namespace halv::qt
