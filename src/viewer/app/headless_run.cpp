/*
 * Wraps a piece of work in the setup it needs without a user: check the command line, swap the
 * user interface, open the plan database, and undo the last two in reverse order. Wrong arguments
 * return before the interface or the database is touched, so those exits have nothing to undo.
 */
#include "viewer/app/headless_run.h"

#include <cstdio>

#include "common/ui.h"
#include "store/plan/database.h"
#include "store/plan/insurance_plan.h"
#include "store/plan/managed_care_plan.h"
#include "viewer/app/qt_text.h"
#include "viewer/core/current_plan.h"

namespace halv::viewer {

namespace {

constexpr int kPlanIdLength = 7;

int Usage(const char* problem, const char* usage) {
  std::fprintf(stderr, "halvic: %s\nusage: %s\n", problem, usage);
  return 2;
}

}  // namespace

void QuietPlatformMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (message.startsWith(QStringLiteral("This plugin does not support"))) return;
  std::fprintf(stderr, "%s%s\n",
               type == QtDebugMsg ? "" : "halvic: ", message.toLocal8Bit().constData());
}

int RunHeadless(const QStringList& arguments, const QString& output_option, const char* usage,
                const std::function<int(const HeadlessRequest&)>& work) {
  qInstallMessageHandler(QuietPlatformMessages);
  HeadlessRequest request;
  QString insurance, managed_care;
  // Arguments are read as pairs of option and value. With three arguments the last pass has i = 2
  // and finds no value at 3, which is a usage error. A repeated option keeps its last value.
  for (qsizetype i = 0; i < arguments.size(); i += 2) {
    if (i + 1 >= arguments.size()) return Usage("missing value", usage);
    const QString& option = arguments[i];
    const QString& value = arguments[i + 1];
    if (option == output_option)
      request.output = value;
    else if (option == QStringLiteral("--insurance"))
      insurance = value;
    else if (option == QStringLiteral("--managed-care"))
      managed_care = value;
    else
      return Usage("unknown option", usage);
  }
  if (request.output.isEmpty()) return Usage("no output given", usage);
  // Both ids are optional, so an empty one passes; otherwise only the length is checked here.
  for (const QString* id : {&insurance, &managed_care}) {
    if (!id->isEmpty() && id->size() != kPlanIdLength)
      return Usage("a plan id has 7 characters", usage);
  }
  request.insurance = FromQt(insurance);
  request.managed_care = FromQt(managed_care);

  // Nobody is there to answer a message box: messages go to stderr.
  TextUserInterface text_ui;
  UserInterface* previous_ui = setUserInterface(&text_ui);
  int exit_code = 1;
  if (plan::OpenPlanDatabase(plan::ProgramKind::Viewer)) {
    plan::ClearInsurancePlan(viewer::CurrentInsurancePlan());
    plan::ClearManagedCarePlan(viewer::CurrentManagedCarePlan());
    exit_code = work(request);
    plan::ClosePlanDatabase();
  }
  // text_ui lives in this stack frame, so the previous interface has to be back before the
  // function returns.
  setUserInterface(previous_ui);
  return exit_code;
}

}  // namespace halv::viewer
