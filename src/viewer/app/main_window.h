// The viewer's main window: menu 109, toolbar 131, the painted plan display, and the command
// dispatch. Every command, whether it comes from the menu, the toolbar, a key or another
// program, goes through `command(id)` (sent: runs now) or `postCommand(id)` (posted: runs
// from the event loop), by its number.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <map>
#include <string>

#include "viewer/core/commands.h"
#include "viewer/core/lookup_handoff.h"

class QAction;
class QMenu;
class QScrollArea;
class QToolBar;
class QToolButton;

namespace halv::viewer {

class FeeScheduleDialog;
class PlanView;
class SelectPlanDialog;

// Commands that come with later features. A command listed here gets its menu item and
// toolbar button; without a handler they are left out (Print 32790, Save Report as PDF,
// Add Plan 32791, and the export's result check 501).
struct ViewerExtensions {
  std::map<int, std::function<void()>> commands;
  // The Print button (1019) of the fee-schedule windows.
  std::function<void(ViewerMode, FeeScheduleDialog&)> print_fee_schedule;
};

class MainWindow : public QMainWindow {
 public:
  // `pending_lookup_id`: the plan id of the command line; stored as HalvLookupID and looked
  // up (command 500) once the event loop runs.
  MainWindow(ViewerMode initial_mode, const std::string& pending_lookup_id = {},
             ViewerExtensions extensions = {});
  ~MainWindow() override;

  void command(int id);
  void postCommand(int id);

  // Restores the window when minimised and brings it to the front. A desktop that keeps the
  // keyboard with the program in use refuses that; after `kAttentionWaitMs` without the
  // keyboard the window asks for attention instead (`askForAttention`).
  void bringToFront();
  static constexpr int kAttentionWaitMs = 300;
  // What asking for attention does: `QApplication::alert` (the taskbar entry flashes).
  std::function<void()> askForAttention;
  // What a second start asks for: come to the front, or a posted look-up or Clear Plan.
  void handleChannelRequest(ChannelRequest request);

  // Sizes and places the window for a screen (`screen`, and `available`: the part panels
  // leave free): the whole plan view and centred as usual when it fits; on a screen too small
  // for it, the plan view scrolls so every area stays reachable. Done once at creation.
  void fitInto(const QRect& screen, const QRect& available);

  // Loads a plan into a mode (switching to it) and refreshes; what command 500 does with a
  // plan id, without the setting. For the screenshot run.
  void showPlan(ViewerMode mode, const std::string& plan_id);

  ViewerMode mode() const { return mode_; }
  PlanView& planView() { return *view_; }
  QAction* action(int id) const;  // nullptr for a command without action
  QToolButton* modeSwitchButton() const { return switch_button_; }
  QToolBar* toolbar() const { return toolbar_; }

  // The plan number and plan id the select dialogs chose last.
  const std::string& chosenInsurancePlan() const { return chosen_insurance_; }
  const std::string& chosenManagedCarePlan() const { return chosen_managed_care_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void buildMenus();
  void buildToolbar();
  bool hasCommand(int id) const;
  void applyMode();
  void setCaption();
  void refresh();
  void switchMode();
  void clearPlan();
  void selectPlan();
  void stepPlan(bool forward);
  void lookUp();
  void feeSchedule();
  void startModule(int id);
  void openDetail(int area);
  // Loads a plan into its mode's current plan and refreshes, with the wait cursor.
  void loadPlan(ViewerMode mode, const std::string& id);
  // Closes the fee schedule or detail window that is open, as if cancelled: they show (and
  // print) the plan they were opened on, so a plan handed over closes them first.
  void closePlanWindow();

  ViewerMode mode_;
  ViewerExtensions extensions_;
  PlanView* view_ = nullptr;
  QScrollArea* scroll_ = nullptr;  // holds the view; scrolls only on a screen too small for it
  QPointer<SelectPlanDialog> select_dialog_;  // while Select Plan is open
  QPointer<QDialog> plan_window_;             // while a fee schedule or detail window is open
  QToolBar* toolbar_ = nullptr;
  QMenu* file_menu_ = nullptr;
  QToolButton* switch_button_ = nullptr;
  std::map<int, QAction*> actions_;
  std::string chosen_insurance_, chosen_managed_care_;
};

}  // namespace halv::viewer
