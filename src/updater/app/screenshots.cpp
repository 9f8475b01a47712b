/*
 * Shows each window of the updater with sample contents, grabs it as a PNG in the given folder and
 * prints the path. The main window is built first and is the parent of the other three, so it has
 * to outlive them. A picture that fails does not stop the run; it only turns the exit code to 1.
 */
#include "updater/app/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

#include "updater/app/main_window.h"
#include "updater/app/progress_dialog.h"
#include "updater/app/setup_dialog.h"
#include "updater/app/update_source_dialog.h"

namespace halv::updater {

namespace {

bool Save(QWidget& widget, const QDir& folder, const char* name) {
  widget.show();
  // Lets the pending show and layout events run before the grab.
  QApplication::processEvents();
  const QString path = folder.filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
  if (!widget.grab().save(path, "PNG")) {
    std::fprintf(stderr, "halvupd: cannot write %s\n", path.toLocal8Bit().constData());
    return false;
  }
  std::printf("%s\n", path.toLocal8Bit().constData());
  return true;
}

}  // namespace

int RunUpdaterScreenshots(const QStringList& arguments) {
  if (arguments.size() < 2 || arguments.at(1).isEmpty()) {
    std::fprintf(stderr, "halvupd: --screenshot-dir needs a folder\n");
    return 1;
  }
  QDir folder(arguments.at(1));
  // Makes the folder itself with any missing parents; one that exists already is fine.
  if (!folder.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "halvupd: cannot make %s\n", arguments.at(1).toLocal8Bit().constData());
    return 1;
  }
  bool ok = true;
  MainWindowOptions options;
  // With the check on, the event loop run in Save could open the rebuild question and block the
  // run.
  options.first_contact_check = false;
  MainWindow window(std::move(options));
  window.setStatusText(QStringLiteral("\n\n\nCopying:  emplr.001"));
  // Save stands left of &&, so it runs even when an earlier picture failed.
  ok = Save(window, folder, "updater") && ok;
  window.setStatusText({});

  ProgressDialog progress(&window, QStringLiteral("Kelvora Halvic Insurance Update"),
                          QStringLiteral("Stop the Update"), true);
  progress.setLine(0, QStringLiteral("Processing Employer\n Records..."));
  progress.setLine(1, QStringLiteral("1230"));
  ok = Save(progress, folder, "updater-progress") && ok;
  progress.hide();

  UpdateSourceDialog source(&window);
  source.pathEdit()->setText(QStringLiteral("A:\\"));
  ok = Save(source, folder, "updater-update-source") && ok;
  source.hide();

  SetupDialog setup(&window);
  ok = Save(setup, folder, "updater-setup") && ok;
  setup.hide();
  return ok ? 0 : 1;
}

}  // namespace halv::updater
