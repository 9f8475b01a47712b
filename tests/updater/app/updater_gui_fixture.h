// The updater's real windows in tests: a plan database in a temporary world (settings
// folders, runtime folder, HALVPATH) held as the updater holds it, the updater's user
// interface with a record of its progress windows, and message boxes answered from a script.
#pragma once

#include <gtest/gtest.h>

#include <QMessageBox>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qt_driving.h"
#include "settings_env.h"
#include "testsupport.h"
#include "updater/app/main_window.h"
#include "updater/app/updater_ui.h"

namespace halv::updater::test {

using namespace halv::test;

// The updater's interface, recording what the progress window was asked to show.
class RecordingUpdaterUi : public UpdaterUserInterface {
 public:
  struct Opening {
    std::string title, stop_text;
    bool stop_button;
  };
  bool progressOpen(std::string_view title, std::string_view stop_text, bool stop_button) override;
  void progress(int line, std::string_view text) override;

  std::vector<Opening> openings;
  // Called once each progress window is up.
  std::function<void()> on_open;
  std::vector<std::pair<int, std::string>> lines;
  std::vector<std::string> lineTexts(int line) const;
};

// Answers every message box that opens with the next scripted button (none left: its
// default button) and records its caption and text. Other modal dialogs go to `other`.
class MessageScript {
 public:
  struct Shown {
    std::string caption, text;
    QMessageBox::Icon icon;
  };
  MessageScript();
  std::deque<QMessageBox::StandardButton> answers;
  std::function<void(QDialog&)> other;
  // Called with each message box before it is answered (the moment it is up).
  std::function<void(const Shown&)> on_message;
  std::vector<Shown> shown;
  std::vector<std::string> texts() const;

 private:
  std::unique_ptr<ModalHandler> handler_;
};

// A database of twelve empty sets, opened for the updater (lock file held exclusively), and
// the updater's interface installed. The main window is made by each test.
class UpdaterGuiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The settings world with HALVPATH, the database folder (empty), the interface installed.
  void prepareWorld();

  // A main window wired to the interface as the program wires it.
  std::unique_ptr<MainWindow> makeWindow(MainWindowOptions options);

  std::string dbFile(const std::string& name) const { return folder + "/" + name; }
  // The set's index file as one written by another engine (MarkIndexForeign).
  void markIndexForeign(const std::string& set) const;
  // Whether the set opens (it is closed again at once).
  static bool opens(const std::string& set);

  SettingsWorld world;
  std::string folder = world.dir.file("db");
  ScopedCwd cwd{world.dir.path()};
  RecordingUpdaterUi ui;
  UserInterface* previous_ui = nullptr;
  MessageScript script;
};

}  // namespace halv::updater::test
