/*
 * Fills the shared about dialog with the viewer's window title, program name and icon; the base
 * class does the rest.
 */
#include "viewer/app/about_dialog.h"

#include "viewer/app/toolbar_images.h"

namespace halv::viewer {

AboutDialog::AboutDialog(QWidget* parent)
    : qt::ProgramAboutDialog(parent, QStringLiteral("About Halvic Viewer"),
                             QStringLiteral("Kelvora Halvic Viewer"), ViewerIcon()) {}

}  // namespace halv::viewer
