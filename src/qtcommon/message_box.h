// The message box of the core's messages (common/ui.h) in the programs with windows.
#pragma once

#include <string_view>

#include "common/ui.h"

class QWidget;

namespace halv::qt {

// A modal message box over `parent` (none: on its own) with the core's caption, text, icon
// and buttons; the button chosen. A Yes/No box answers only by its buttons (Esc and the
// close box do nothing). While long work shows the wait cursor, the box gets the ordinary
// arrow.
Answer ShowMessageBox(QWidget* parent, std::string_view caption, std::string_view text, Icon icon,
                      Buttons buttons);

}  // namespace halv::qt
