// A program icon drawn at the sizes desktops ask for: the window's small and large icons, and
// the sizes the installed icons of the freedesktop icon theme come in.
#pragma once

#include <QIcon>
#include <QPainter>
#include <functional>

namespace halv::qt {

inline constexpr int kPaintedIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// `paint` draws the picture for one size on a transparent, antialiased square of that size.
QIcon PaintedIcon(const std::function<void(QPainter&, int size)>& paint);

}  // namespace halv::qt
