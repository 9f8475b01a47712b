#include "viewer/app/viewer_app.h"

#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "common/version.h"
#include "qtcommon/qt_user_interface.h"
#include "store/plan/database.h"
#include "store/plan/insurance_plan.h"
#include "store/plan/managed_care_plan.h"
#include "viewer/app/export_commands.h"
#include "viewer/app/main_window.h"
#include "viewer/app/plan_view.h"
#include "viewer/app/qt_text.h"
#include "viewer/app/report_commands.h"
#include "viewer/app/screenshots.h"
#include "viewer/app/single_instance.h"
#include "viewer/core/current_plan.h"
#include "viewer/core/lookup_handoff.h"
#include "viewer/core/navigation.h"
#include "viewer/core/rebuild_notice.h"

namespace halv::viewer {
namespace {

// For measuring the start-up: with "HALVIC_EXIT_AFTER_FIRST_PAINT" set in the environment the
// run ends (exit code 0) as soon as the plan view has painted once, so a timer around the
// program measures the time to the first painted window.
class ExitAfterFirstPaint : public QObject {
 public:
  explicit ExitAfterFirstPaint(QWidget& view) {
    if (std::getenv("HALVIC_EXIT_AFTER_FIRST_PAINT")) view.installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      watched->removeEventFilter(this);
      // Queued: the quit runs once this paint is done.
      QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    return false;
  }
};

constexpr char kUsage[] =
    "usage: halvic\n"
    "       halvic [PLAN\n"
    "       halvic --print-pdf FILE [--insurance NUMBER] [--managed-care ID]\n"
    "       halvic --screenshot-dir DIR [--insurance NUMBER] [--managed-care ID]\n"
    "       halvic --version | --help\n"
    "The plan viewer. \"[\" and a plan id hand that plan to the viewer already running.\n"
    "--print-pdf writes the plans' printed reports into FILE, --screenshot-dir pictures of\n"
    "the windows into DIR, both without a display. The database folder is the setting\n"
    "HALVPATH (halvdb settings set HALVPATH DIR). See halvic(1).\n";

}  // namespace

int RunViewer(int argc, char** argv) {
  // Answered before Qt starts: no display is needed for them.
  if (std::optional<int> answered = AnswerVersionOrHelp(argc, argv, "halvic", kUsage))
    return *answered;
  // The PDF run needs no display: without a platform named, it runs offscreen.
  const bool print_pdf = argc > 1 && std::strcmp(argv[1], "--print-pdf") == 0;
  if (print_pdf && !std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("halvic"));
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();
  if (!arguments.isEmpty() && arguments.front() == QStringLiteral("--screenshot-dir")) {
    return RunScreenshots(arguments);
  }
  if (print_pdf) return RunPrintPdf(arguments);

  qt::QtUserInterface ui;
  const ScopedUserInterface installed(ui);

  // The command line as one text, its arguments joined by one blank.
  const std::string pending_lookup_id =
      PendingLookupId(arguments.join(QLatin1Char(' ')).toLocal8Bit().toStdString());

  std::unique_ptr<platform::FileLock> mutex;
  const InstanceRole role = AcquireInstanceMutex(mutex);
  if (role == InstanceRole::Second) {
    HandOffToFirstViewer(ChannelPath(), pending_lookup_id);
    return 0;
  }

  if (!plan::OpenPlanDatabase(plan::ProgramKind::Viewer)) return 1;
  InstallRebuildNotice();
  const ViewerMode mode = ChooseInitialMode();
  plan::ClearInsurancePlan(viewer::CurrentInsurancePlan());
  plan::ClearManagedCarePlan(viewer::CurrentManagedCarePlan());

  int exit_code = 0;
  {
    MainWindow* shown = nullptr;
    ViewerExtensions extensions;
    AddReportCommands(extensions, shown);
    AddExportCommands(extensions, shown);
    MainWindow window(mode, pending_lookup_id, std::move(extensions));
    shown = &window;
    ExitAfterFirstPaint exit_after_first_paint(window.planView());
    window.show();
    InstanceChannel channel(
        [&window](ChannelRequest request) { window.handleChannelRequest(request); });
    if (role == InstanceRole::First) channel.listen(ChannelPath());
    exit_code = QApplication::exec();
  }
  plan::ClosePlanDatabase();
  return exit_code;
}

}  // namespace halv::viewer
