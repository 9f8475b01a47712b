// A program icon drawn at the sizes desktops ask for (16, 32 and 48 pixels).
#pragma once

#include <QIcon>
#include <QPainter>
#include <functional>

namespace halv::qt {

// `paint` draws the picture for one size on a transparent, antialiased square of that size.
QIcon PaintedIcon(const std::function<void(QPainter&, int size)>& paint);

}  // namespace halv::qt
