/*
 * Runs the viewer without a user and saves pictures of its windows. RunScreenshots hands
 * RunHeadless a callback that creates the output folder, one Shots and one main window, then
 * passes both to ShootMode for insurance and for managed care. ShootMode loads the plan first,
 * because the dialogs that follow take their contents from the current plan. Shots prints the path
 * of each picture written and remembers failures, which decide the exit code.
 */
#include "viewer/app/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QWidget>
#include <cstdio>
#include <string>

#include "store/plan/insurance_plan.h"
#include "store/plan/managed_care_plan.h"
#include "viewer/app/detail_dialog.h"
#include "viewer/app/fee_schedule_dialog.h"
#include "viewer/app/headless_run.h"
#include "viewer/app/main_window.h"
#include "viewer/app/plan_view.h"
#include "viewer/app/qt_text.h"
#include "viewer/app/select_plan_dialog.h"
#include "viewer/core/current_plan.h"
#include "viewer/core/detail_views.h"
#include "viewer/core/navigation.h"

namespace halv::viewer {

namespace {

class Shots {
 public:
  explicit Shots(QString folder) : folder_(std::move(folder)) {}

  // Paints the widget as it would appear and saves it as NAME.png.
  void save(QWidget& widget, const char* name) {
    // The widget must be shown and its pending events handled before the grab, so that layout and
    // sizes are settled in the picture.
    widget.show();
    QApplication::processEvents();
    const QString path = QDir(folder_).filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
    if (widget.grab().save(path, "PNG")) {
      std::printf("%s\n", path.toLocal8Bit().constData());
    } else {
      fail(("cannot write " + path.toLocal8Bit().toStdString()).c_str());
    }
  }
  void fail(const char* text) {
    std::fprintf(stderr, "halvic: %s\n", text);
    // Nothing sets this back to true, so one failure makes the exit code 1 while the remaining
    // pictures are still tried.
    ok_ = false;
  }
  bool ok() const { return ok_; }

 private:
  QString folder_;
  bool ok_ = true;
};

// The main window with the plan, an area's detail dialog, the fee schedule when the plan has
// one, and the select dialog after a search for the first letters of the plan's name. With
// no plan id only the main window of the mode, with nothing shown.
void ShootMode(Shots& shots, MainWindow& window, ViewerMode mode, const std::string& id) {
  const bool insurance = mode == ViewerMode::Insurance;
  const char* prefix = insurance ? "insurance" : "managed-care";
  if (id.empty()) {
    if (window.mode() != mode) window.command(kCmdSwitchToInsurance);
    window.command(kCmdClearPlan);
    shots.save(window, prefix);
    return;
  }
  window.showPlan(mode, id);
  // showPlan's outcome is read from the view. Without a plan the dialogs would have nothing to
  // show, so this mode ends here with a failure.
  if (!window.planView().planShown()) {
    shots.fail((std::string(prefix) + " plan not found: " + id).c_str());
    return;
  }
  const std::string base(prefix);
  shots.save(window, prefix);

  const DetailView detail = insurance ? InsuranceDetailView(viewer::CurrentInsurancePlan(), 1)
                                      : ManagedCareDetailView(viewer::CurrentManagedCarePlan(), 1);
  DetailDialog detail_dialog(detail, &window);
  // The temporary string lives until save returns, so the pointer passed on stays valid.
  shots.save(detail_dialog, (base + "-detail").c_str());
  detail_dialog.close();

  const bool fees = insurance ? viewer::CurrentInsurancePlan().hasFeeSchedule()
                              : viewer::CurrentManagedCarePlan().hasFeeSchedule();
  if (fees) {
    FeeScheduleDialog fee_dialog(mode, {}, &window);
    shots.save(fee_dialog, (base + "-fee-schedule").c_str());
    fee_dialog.close();
  }

  SelectPlanDialog select(mode, &window);
  std::string_view name = insurance ? viewer::CurrentInsurancePlan().employer.employerNameTrimmed()
                                    : viewer::CurrentManagedCarePlan().administrator.nameTrimmed();
  // The edit is found by the object name the dialog's constructor gives it. A name "ACME" types
  // "ACM"; a shorter name is typed whole.
  if (auto* edit = select.findChild<QLineEdit*>(QStringLiteral("1001")))
    edit->setText(ToQt(name.substr(0, 3)));
  // The constructor checks the first radio button, so this searches by employer name or
  // administrator name, matching the name typed above.
  select.search();
  shots.save(select, (base + "-select").c_str());
  select.close();
}

}  // namespace

int RunScreenshots(const QStringList& arguments) {
  return RunHeadless(arguments, QStringLiteral("--screenshot-dir"),
                     "halvic --screenshot-dir DIR [--insurance NUMBER] [--managed-care ID]",
                     [](const HeadlessRequest& request) {
                       if (!QDir().mkpath(request.output)) {
                         std::fprintf(stderr, "halvic: cannot create %s\n",
                                      request.output.toLocal8Bit().constData());
                         return 1;
                       }
                       Shots shots(request.output);
                       MainWindow window(ChooseInitialMode());
                       ShootMode(shots, window, ViewerMode::Insurance, request.insurance);
                       // The same window serves both modes, and this call runs even when the
                       // insurance pictures failed.
                       ShootMode(shots, window, ViewerMode::ManagedCare, request.managed_care);
                       return shots.ok() ? 0 : 1;
                     });
}

}  // namespace halv::viewer
