/*
 * Takes the updater from its command line to its exit code. Version, help and screenshot requests
 * end early; otherwise the plan database is opened, the main window runs the event loop, and the
 * database is closed once the window is gone. One user interface object spans the opening, the run
 * and the closing, and is tied to the window only while that exists.
 */
#include "updater/app/updater_app.h"

#include <QApplication>
#include <QStringList>
#include <optional>

#include "common/version.h"
#include "store/plan/database.h"
#include "updater/app/main_window.h"
#include "updater/app/screenshots.h"
#include "updater/app/updater_ui.h"
#include "updater/startup.h"

namespace halv::updater {

namespace {

constexpr char kUsage[] =
    "usage: halvupd\n"
    "       halvupd 55to60\n"
    "       halvupd --screenshot-dir DIR\n"
    "       halvupd --version | --help\n"
    "The plan database's updater: update sets, rebuilds, managed care setup. \"55to60\"\n"
    "converts a database of the previous format; --screenshot-dir writes pictures of the\n"
    "windows into DIR without a display. The database folder is the setting HALVPATH\n"
    "(halvdb settings set HALVPATH DIR). See halvupd(1).\n";

}  // namespace

bool ConversionRequested(const QStringList& arguments) {
  // The command line as one text, its arguments joined by one blank.
  return IsConversionCommandLine(arguments.join(QLatin1Char(' ')).toLocal8Bit().toStdString());
}

int RunUpdater(int argc, char** argv) {
  // Answered before Qt starts: no display is needed for them.
  if (std::optional<int> answered = AnswerVersionOrHelp(argc, argv, "halvupd", kUsage))
    return *answered;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("halvupd"));
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();
  // Only the first argument is compared, and no database has been opened at this point.
  if (!arguments.isEmpty() && arguments.front() == QStringLiteral("--screenshot-dir")) {
    return RunUpdaterScreenshots(arguments);
  }

  // Outlives the window's block below; until setOwner is called, its message boxes have no parent
  // window.
  UpdaterUserInterface ui;
  const ScopedUserInterface installed(ui);

  const bool conversion_mode = ConversionRequested(arguments);
  if (conversion_mode) WriteConversionState(false);
  if (!plan::OpenPlanDatabase(conversion_mode ? plan::ProgramKind::UpdaterConversion
                                              : plan::ProgramKind::Updater)) {
    return 0;
  }
  int exit_code = 0;
  {
    MainWindowOptions options;
    options.conversion_mode = conversion_mode;
    MainWindow window(std::move(options));
    ui.setOwner(&window, [&window](bool enabled) { window.setCommandsEnabled(enabled); });
    ui.setStatusLine([&window](const QString& text) { window.setStatusText(text); });
    window.show();
    exit_code = QApplication::exec();
    // Both callbacks refer to the window, which is destroyed at the end of this block while ui
    // lives on: left in place, a later status text would call into a dead window.
    ui.setOwner(nullptr, {});
    ui.setStatusLine({});
  }
  plan::ClosePlanDatabase();
  return exit_code;
}

}  // namespace halv::updater
