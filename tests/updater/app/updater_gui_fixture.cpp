#include "updater_gui_fixture.h"

#include <sys/stat.h>

#include <QAbstractButton>
#include <QPushButton>

#include "common/settings.h"
#include "plan_database.h"
#include "qtcommon/qt_text.h"
#include "store/isam.h"
#include "store/plan/database.h"
#include "store/plan/filesets.h"

namespace halv::updater::test {

bool RecordingUpdaterUi::progressOpen(std::string_view title, std::string_view stop_text,
                                      bool stop_button) {
  openings.push_back({std::string(title), std::string(stop_text), stop_button});
  const bool opened = UpdaterUserInterface::progressOpen(title, stop_text, stop_button);
  if (opened && on_open) on_open();
  return opened;
}

void RecordingUpdaterUi::progress(int line, std::string_view text) {
  lines.emplace_back(line, std::string(text));
  UpdaterUserInterface::progress(line, text);
}

std::vector<std::string> RecordingUpdaterUi::lineTexts(int line) const {
  std::vector<std::string> texts;
  for (const auto& [n, text] : lines) {
    if (n == line) texts.push_back(text);
  }
  return texts;
}

MessageScript::MessageScript() {
  handler_ = std::make_unique<ModalHandler>([this](QDialog& dialog) {
    auto* box = qobject_cast<QMessageBox*>(&dialog);
    if (!box) {
      if (other)
        other(dialog);
      else
        dialog.reject();
      return;
    }
    Shown message{qt::FromQt(box->windowTitle()), qt::FromQt(box->text()), box->icon()};
    shown.push_back(message);
    if (on_message) on_message(message);
    QAbstractButton* button = nullptr;
    // A queued answer is used up even if the box lacks that button. The default button comes next,
    // then the first one, then reject(), so a box does not stay open and block the test.
    if (!answers.empty()) {
      button = box->button(answers.front());
      answers.pop_front();
    }
    if (!button) button = box->defaultButton();
    if (!button && !box->buttons().isEmpty()) button = box->buttons().front();
    if (button)
      button->click();
    else
      box->reject();
  });
}

std::vector<std::string> MessageScript::texts() const {
  std::vector<std::string> all;
  for (const Shown& m : shown) all.push_back(m.text);
  return all;
}

void UpdaterGuiTest::SetUp() {
  prepareWorld();
  ASSERT_TRUE(CreateEmptyPlanDatabase(folder));
  ASSERT_TRUE(plan::OpenPlanDatabase(plan::ProgramKind::Updater));
}

// HALVPATH must be stored before the database is opened, so SetUp calls this first.
void UpdaterGuiTest::prepareWorld() {
  ::mkdir(folder.c_str(), 0700);
  const std::string run = world.dir.file("run");
  ::mkdir(run.c_str(), 0700);
  world.env.set("XDG_RUNTIME_DIR", run.c_str());
  WriteSetting("GENERAL", "HALVPATH", folder.c_str(), "KELVORA");
  previous_ui = setUserInterface(&ui);
}

void UpdaterGuiTest::TearDown() {
  plan::ClosePlanDatabase();
  plan::ResetPlanFileSets();
  // The callbacks hold a plain pointer to the window, which the test has usually destroyed by now,
  // so they are cleared before the interface is put back.
  ui.setOwner(nullptr, {});
  ui.setStatusLine({});
  setUserInterface(previous_ui);
}

std::unique_ptr<MainWindow> UpdaterGuiTest::makeWindow(MainWindowOptions options) {
  auto window = std::make_unique<MainWindow>(std::move(options));
  MainWindow* w = window.get();
  ui.setOwner(w, [w](bool enabled) { w->setCommandsEnabled(enabled); });
  ui.setStatusLine([w](const QString& text) { w->setStatusText(text); });
  window->show();
  return window;
}

void UpdaterGuiTest::markIndexForeign(const std::string& set) const {
  ASSERT_TRUE(MarkIndexForeign(dbFile(set + ".idx")));
}

// Closes the set again at once, so that the probe does not hold files a later rebuild needs. An
// unknown set name also gives false.
bool UpdaterGuiTest::opens(const std::string& set) {
  plan::FileSetDefinition* def = plan::FindPlanFileSet(set);
  if (!def || store::OpenFileSet(*def) != 0) return false;
  store::CloseFileSet(*def);
  return true;
}

}  // namespace halv::updater::test
