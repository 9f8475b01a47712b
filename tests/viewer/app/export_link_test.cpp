// Add Plan to Kelvora end to end with real processes: the viewer's window adds an insurance
// plan, the real Hvlink (started by the viewer from its folder) writes it into a practice
// database made by `halvdb practice create --sample`, and `halvdb practice plan --json`
// shows it; a second export of the same plan updates it.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <memory>
#include <nlohmann/json.hpp>

#include "common/settings.h"
#include "gui_support.h"
#include "viewer/app/export_commands.h"
#include "viewer/app/main_window.h"

namespace halv::viewer {
namespace {

using test::GuiTest;
using test::WaitUntil;

int RunHalvdb(const QStringList& arguments, QByteArray* out) {
  return test::RunProgramAt(QStringLiteral(HALVDB_PROGRAM), arguments, out);
}

TEST_F(GuiTest, ViewerAddsAnInsurancePlanThroughTheRealHvlink) {
  QByteArray out;
  ASSERT_EQ(RunHalvdb({"practice", "create", "--sample"}, &out), 0) << out.toStdString();
  // The office uses D-codes: no code-form question.
  ASSERT_TRUE(WriteProfileString("General", "CDT4Codes", "1", "KELVORA.INI"));

  MainWindow* shown = nullptr;
  ViewerExtensions extensions;
  ExportOptions options;
  options.program_folder = QFileInfo(QStringLiteral(HVLINK_PROGRAM)).absolutePath();
  AddExportCommands(extensions, shown, options);
  auto window =
      std::make_unique<MainWindow>(ViewerMode::Insurance, std::string(), std::move(extensions));
  shown = window.get();
  window->show();
  window->showPlan(ViewerMode::Insurance, "0000001");

  const char* expected[] = {"Halvic insurance plan was added to Kelvora.",
                            "Halvic insurance plan was updated in Kelvora."};
  for (const char* message : expected) {
    ui.messages.clear();
    ui.answers = {Answer::Yes};
    window->command(kCmdAddPlan);
    ASSERT_TRUE(WaitUntil([&] { return ui.messages.size() >= 2; }, 120000));
    EXPECT_EQ(ui.messages[1].text, message);
  }

  ASSERT_EQ(RunHalvdb({"practice", "plan", "0000001", "--json"}, &out), 0) << out.toStdString();
  const nlohmann::json plan = nlohmann::json::parse(out.toStdString());
  EXPECT_EQ(plan["halvic_plan_number"], "0000001");
  ASSERT_TRUE(plan["employer"].is_object());
  EXPECT_EQ(QString::fromStdString(plan["employer"]["name"]).toUpper(), "ACME TOOLS");
  window.reset();
}

}  // namespace
}  // namespace halv::viewer
