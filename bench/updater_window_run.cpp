// One insurance update run in halvupd's real main window, for timing with hyperfine next to
// `halvdb update` on the same set (scripts/bench-updater-window.sh): the plan database opened
// as the updater opens it, MainWindow and the updater's user interface wired as the program
// wires them, Database Update chosen from the menu, the backup warning and "Done!" answered
// with their default buttons, the source step handing over the folder. Everything the window
// does for the run (the progress window, its lines, the repaints and event passes at the
// checkpoints) is in the time; what it waits for from a person is not.
//
//   updater_window_run --db FOLDER --insurance SET
//
// Exit code 0 after "Done!", 1 otherwise. Run it on the offscreen platform (or any other).
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ui.h"
#include "qtcommon/qt_text.h"
#include "store/plan/database.h"
#include "updater/app/main_window.h"
#include "updater/app/updater_ui.h"

int main(int argc, char** argv) {
  using namespace halv;
  std::string db, set;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--db") == 0) db = argv[i + 1];
    if (std::strcmp(argv[i], "--insurance") == 0) set = argv[i + 1];
  }
  if (db.empty() || set.empty()) {
    std::fprintf(stderr, "usage: updater_window_run --db FOLDER --insurance SET\n");
    return 1;
  }
  QApplication app(argc, argv);
  updater::UpdaterUserInterface ui;
  const ScopedUserInterface installed(ui);
  if (!plan::OpenPlanDatabase(plan::ProgramKind::Updater, db)) return 1;

  bool done = false;
  int exit_code = 1;
  {
    // Every message box is answered with its default button as soon as it is up.
    QTimer answering;
    answering.setInterval(5);
    QObject::connect(&answering, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      if (box->text() == QStringLiteral("Done!")) done = true;
      if (QAbstractButton* button = box->defaultButton())
        button->click();
      else if (!box->buttons().isEmpty())
        box->buttons().front()->click();
    });
    answering.start();

    updater::MainWindowOptions options;
    options.first_contact_check = false;
    bool asked = false;
    options.ask_update_source = [&](QWidget*) -> std::optional<updater::UpdateRequest> {
      if (asked) return std::nullopt;
      asked = true;
      return updater::UpdateRequest{updater::UpdateKind::Insurance, false, set};
    };
    updater::MainWindow window(std::move(options));
    ui.setOwner(&window, [&window](bool enabled) { window.setCommandsEnabled(enabled); });
    ui.setStatusLine([&window](const QString& text) { window.setStatusText(text); });
    window.show();
    QTimer::singleShot(0, &window, [&] {
      window.runCommand(updater::kDatabaseUpdateCommand);
      exit_code = done ? 0 : 1;
      QApplication::quit();
    });
    QApplication::exec();
    ui.setOwner(nullptr, {});
    ui.setStatusLine({});
  }
  plan::ClosePlanDatabase();
  return exit_code;
}
