// The message box of the core's messages (common/ui.h) in the programs with windows.
#pragma once

#include <functional>
#include <string_view>

#include "common/ui.h"

class QMessageBox;
class QString;
class QWidget;

namespace halv::qt {

// A modal message box over `parent` (none: on its own) with the core's caption, text, icon
// and buttons; the button chosen. The box is at least as wide as its caption; a Yes/No box
// answers only by its buttons (Esc and the close box do nothing). While long work shows the
// wait cursor, the box gets the ordinary arrow. `before_showing` may place the box (a move
// keeps it from being centred over `parent`).
Answer ShowMessageBox(QWidget* parent, std::string_view caption, std::string_view text, Icon icon,
                      Buttons buttons,
                      const std::function<void(QMessageBox&)>& before_showing = {});

// The width a window needs for the window manager to show `caption` whole in its title bar
// (its icon, title buttons and frame included), in the window's font.
int CaptionWidth(const QWidget& window, const QString& caption);

}  // namespace halv::qt
