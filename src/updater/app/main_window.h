// The updater's main window: a small fixed-size window, centred, with menu 109 (File, Rebuild,
// Database Update, Setup, Help), the separator line under the menu and the status text of the
// update command. Every command runs to its end inside the event loop; while one runs under
// the progress window the commands are off.
#pragma once

#include <QIcon>
#include <QMainWindow>
#include <QString>
#include <vector>

#include "updater/app/update_source_dialog.h"
#include "updater/practice_refresh.h"
#include "updater/rebuild_commands.h"

class QAction;

namespace halv::updater {

// Command numbers of the menu (the rebuild commands are in rebuild_commands.h).
enum : int {
  kExitCommand = 105,
  kAboutCommand = 104,
  kDatabaseUpdateCommand = 32805,
  kConversionCommand = 32806,
  kSetupCommand = 32814,
};

inline constexpr char kUpdaterTitle[] = "Kelvora Halvic Update";

// The program's icon (a database drum with an arrow into it), at the painted icon sizes.
QIcon UpdaterIcon();
inline constexpr char kUpdaterClassName[] = "HALVUPD";
inline constexpr char kBackupWarning[] =
    "This update will modify the database.  Please backup the database before proceeding.";
// Database Update on a database with sets that refuse to open until they are rebuilt; the
// words the viewer uses for the same state.
inline constexpr char kRebuildFirstText[] =
    "The Halvic database must be rebuilt before it can be used.\n"
    "Choose Rebuild, All Files first.";

struct MainWindowOptions {
  bool conversion_mode = false;     // run 32806 at once and close afterwards
  bool first_contact_check = true;  // look for sets that need a rebuild once shown
  // The update source step: dialog 162 over the window; nothing when the user cancelled.
  std::function<std::optional<UpdateRequest>(QWidget* owner)> ask_update_source = AskUpdateSource;
  // The practice refresh of insurance runs (the interface program in batch mode), given the
  // update folder: Finished when done, Stopped when the user stopped.
  std::function<StepResult(const std::string& folder)> practice_refresh =
      [](const std::string& folder) { return RunPracticeRefresh(folder); };
};

class MainWindow : public QMainWindow {
 public:
  explicit MainWindow(MainWindowOptions options = {});

  // Runs a command as its menu item does; commands that are not the window's do nothing.
  void runCommand(int command);

  // The line drawn under the middle of the window while update packages are handled (at
  // most 199 characters).
  void setStatusText(const QString& text);
  QString statusText() const { return status_text_; }

  // Commands on or off (off while a progress window is up).
  void setCommandsEnabled(bool enabled);

  // The sets that need a rebuild are named, and the user is offered to rebuild them all.
  void checkFirstContact();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  class StatusArea;
  QAction* addCommand(QWidget* menu, const QString& text, int command);
  void databaseUpdate();
  void conversion();

  MainWindowOptions options_;
  StatusArea* area_;
  QString status_text_;
  bool busy_ = false;
};

}  // namespace halv::updater
