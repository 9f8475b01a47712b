// The viewer's own pictures: the strip of 12 toolbar images (20x20, in the order of the
// toolbar's image numbers) and the window icon.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace halv::viewer {

// Image 0..11: chart, family file, ledger, appointments, office manager, select plan,
// print, add plan, previous, next, switch to managed care, switch to insurance.
QPixmap ToolbarImage(int index);

QIcon ViewerIcon();

}  // namespace halv::viewer
