#include "viewer/app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "common/ui.h"
#include "store/isam.h"
#include "store/plan/database.h"
#include "store/plan/insurance_plan.h"
#include "store/plan/managed_care_plan.h"
#include "viewer/app/about_dialog.h"
#include "viewer/app/detail_dialog.h"
#include "viewer/app/dialog_support.h"
#include "viewer/app/fee_schedule_dialog.h"
#include "viewer/app/plan_view.h"
#include "viewer/app/qt_text.h"
#include "viewer/app/select_plan_dialog.h"
#include "viewer/app/toolbar_images.h"
#include "viewer/core/current_plan.h"
#include "viewer/core/lookup_handoff.h"
#include "viewer/core/modules.h"
#include "viewer/core/navigation.h"

namespace halv::viewer {

namespace {

using viewer::CurrentInsurancePlan;
using viewer::CurrentManagedCarePlan;

bool HasFeeSchedule(ViewerMode mode) {
  return mode == ViewerMode::Insurance ? CurrentInsurancePlan().hasFeeSchedule()
                                       : CurrentManagedCarePlan().hasFeeSchedule();
}

// Walks a menu or toolbar table (0 = separator), leaving out the commands `keep` refuses
// without leaving two separators in a row; `leading_separator` allows one at the start.
template <class Keep, class AddSeparator, class AddCommand>
void AddItems(std::span<const int> table, bool leading_separator, Keep keep,
              AddSeparator add_separator, AddCommand add_command) {
  bool last_was_separator = !leading_separator;
  for (int id : table) {
    if (id == 0) {
      if (!last_was_separator) add_separator();
      last_was_separator = true;
    } else if (keep(id)) {
      add_command(id);
      last_was_separator = false;
    }
  }
}

// A letter typed in an open menu that is the mnemonic of several of its items of which only
// one is enabled ("S&witch to Insurance" and "S&witch to Managed Care": one of them is always
// grayed) chooses that one; Qt would only move the highlight to the first of them. True when
// the key was taken.
bool ChooseOnlyEnabledMnemonic(QMenu& menu, const QKeyEvent& key) {
  if (key.modifiers() & (Qt::ControlModifier | Qt::MetaModifier) || key.text().size() != 1)
    return false;
  const QChar typed = key.text().front().toUpper();
  int matches = 0;
  QAction* enabled = nullptr;
  for (QAction* a : menu.actions()) {
    if (a->isSeparator() || !a->isVisible()) continue;
    const QKeySequence mnemonic = QKeySequence::mnemonic(a->text());
    if (mnemonic.isEmpty() || QChar(mnemonic[0].key()).toUpper() != typed) continue;
    ++matches;
    if (a->isEnabled()) {
      if (enabled) return false;  // two enabled: Qt's own stepping between them
      enabled = a;
    }
  }
  if (matches < 2 || !enabled) return false;
  // Chosen as Enter chooses the highlighted item, so the menus close as usual.
  menu.setActiveAction(enabled);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(&menu, &enter);
  return true;
}

}  // namespace

MainWindow::MainWindow(ViewerMode initial_mode, const std::string& pending_lookup_id,
                       ViewerExtensions extensions)
    : mode_(initial_mode), extensions_(std::move(extensions)) {
  setObjectName(QString::fromLatin1(kChannelName.data(), static_cast<int>(kChannelName.size())));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setWindowIcon(ViewerIcon());
  setContextMenuPolicy(Qt::NoContextMenu);  // no toolbar hiding

  view_ = new PlanView(this);
  view_->setMode(mode_);
  view_->openDetail = [this](int area) { openDetail(area); };
  // The view keeps its size; on a screen too small for it the area around it scrolls, and
  // follows the selected area. Keys the view leaves (Page Up/Down, arrows) scroll it too.
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("planScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  scroll_->setWidget(view_);
  view_->areaSelected = [this](const QRect& area) {
    // The whole area in sight, its top first when it is taller than what is shown.
    QScrollBar* bar = scroll_->verticalScrollBar();
    const int shown = scroll_->viewport()->height();
    if (area.bottom() >= bar->value() + shown) bar->setValue(area.bottom() + 1 - shown);
    if (area.top() < bar->value()) bar->setValue(area.top());
  };
  setCentralWidget(scroll_);
  askForAttention = [this] { QApplication::alert(this); };
  buildMenus();

  setCaption();
  command(kCmdLayout);
  action(kCmdFeeSchedule)->setEnabled(false);

  buildToolbar();
  applyMode();

  // Fixed size, centred on the screen.
  const QScreen* s = screen();
  fitInto(s ? s->geometry() : QRect(), AvailableScreenArea(*this));
  view_->setFocus();

  if (!pending_lookup_id.empty()) {
    StoreLookupId(pending_lookup_id);
    postCommand(kCmdLookUp);
  }
  qApp->installEventFilter(this);
}

MainWindow::~MainWindow() {
  if (qApp) qApp->removeEventFilter(this);
}

QAction* MainWindow::action(int id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

bool MainWindow::hasCommand(int id) const {
  if (id == kCmdPrint || id == kCmdSaveReportPdf || id == kCmdAddPlan)
    return extensions_.commands.count(id) != 0;
  return true;
}

void MainWindow::buildMenus() {
  auto make = [this](int id) {
    auto* a = new QAction(ToQt(MenuText(id)), this);
    a->setObjectName(QString::number(id));
    a->setIconVisibleInMenu(false);
    int image = ToolbarImage(id, ViewerMode::Insurance);
    if (id == kCmdSwitchToManagedCare)
      image = ToolbarImage(kCmdSwitchToInsurance, ViewerMode::Insurance);
    if (id == kCmdSwitchToInsurance)
      image = ToolbarImage(kCmdSwitchToInsurance, ViewerMode::ManagedCare);
    if (image >= 0) a->setIcon(QIcon(ToolbarImage(image)));
    connect(a, &QAction::triggered, this, [this, id] { command(id); });
    actions_[id] = a;
    return a;
  };

  menuBar()->setNativeMenuBar(false);
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file_menu_ = file;
  AddItems(
      FileMenuCommands(), false, [this](int id) { return hasCommand(id); },
      [file] { file->addSeparator(); }, [file, &make](int id) { file->addAction(make(id)); });
  menuBar()->addAction(make(kCmdFeeSchedule));
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->addAction(make(kCmdAbout));
}

void MainWindow::buildToolbar() {
  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName(QStringLiteral("131"));
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  toolbar_->setIconSize(QSize(kToolbarImageSize, kToolbarImageSize));
  addToolBar(Qt::TopToolBarArea, toolbar_);
  AddItems(
      ToolbarCommands(), true, [this](int id) { return hasCommand(id); },
      [this] { toolbar_->addSeparator(); },
      [this](int id) {
        if (id != kCmdSwitchToInsurance) {
          toolbar_->addAction(action(id));
          return;
        }
        // One button that always switches: it carries whichever of the two switch
        // commands is enabled in the mode (image 10 in insurance mode, 11 in managed care).
        switch_button_ = new QToolButton(toolbar_);
        switch_button_->setObjectName(QString::number(kCmdSwitchToInsurance));
        switch_button_->setAutoRaise(true);
        toolbar_->addWidget(switch_button_);
      });
}

void MainWindow::applyMode() {
  const bool insurance = mode_ == ViewerMode::Insurance;
  // Select Plan searches and loads for the mode it was opened in: when a plan handed over by
  // a second start changes the mode, the dialog closes as if cancelled.
  if (select_dialog_ && select_dialog_->mode() != mode_) select_dialog_->done(0);
  action(kCmdSwitchToInsurance)->setEnabled(!insurance);
  action(kCmdSwitchToManagedCare)->setEnabled(insurance);
  for (auto& [id, a] : actions_) {
    if (id == kCmdSwitchToInsurance) {
      a->setToolTip(ToQt(ToolTipText(kCmdSwitchToInsurance, ViewerMode::ManagedCare)));
    } else if (id == kCmdSwitchToManagedCare) {
      a->setToolTip(ToQt(ToolTipText(kCmdSwitchToInsurance, ViewerMode::Insurance)));
    } else if (!ToolTipText(id, mode_).empty()) {
      a->setToolTip(ToQt(ToolTipText(id, mode_)));
    }
  }
  if (switch_button_) {
    // The button keeps only the current action; a second one would give it a pop-up menu.
    if (QAction* old = switch_button_->defaultAction()) switch_button_->removeAction(old);
    switch_button_->setDefaultAction(
        action(insurance ? kCmdSwitchToManagedCare : kCmdSwitchToInsurance));
  }
  view_->setMode(mode_);
}

void MainWindow::command(int id) {
  switch (id) {
    case kCmdChart:
    case kCmdFamilyFile:
    case kCmdLedger:
    case kCmdAppointments:
    case kCmdOfficeManager:
      startModule(id);
      return;
    case kCmdSelectPlan:
      selectPlan();
      return;
    case kCmdGoBack:
    case kCmdGoForward:
      stepPlan(id == kCmdGoForward);
      return;
    case kCmdSwitchToInsurance:
    case kCmdSwitchToManagedCare:
      switchMode();
      return;
    case kCmdClearPlan:
      clearPlan();
      return;
    case kCmdFeeSchedule:
      feeSchedule();
      return;
    case kCmdLayout:
      view_->layoutAreas();
      return;
    case kCmdLookUp:
      lookUp();
      return;
    case kCmdAbout: {
      AboutDialog about(this);
      about.exec();
      return;
    }
    case kCmdExit:
      close();
      return;
    default:
      break;
  }
  auto handler = extensions_.commands.find(id);
  if (handler != extensions_.commands.end() && handler->second) handler->second();
}

void MainWindow::postCommand(int id) {
  QMetaObject::invokeMethod(
      this, [this, id] { command(id); }, Qt::QueuedConnection);
}

void MainWindow::bringToFront() {
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  QTimer::singleShot(kAttentionWaitMs, this, [this] {
    if (!isActiveWindow() && askForAttention) askForAttention();
  });
}

void MainWindow::fitInto(const QRect& screen, const QRect& available) {
  FitScrollingArea(*this, *scroll_, view_->size(), available, 4 * view_->rowHeight());
  setFixedSize(sizeHint());
  // Centred on the screen, with its frame inside the free part of it.
  if (!screen.isValid()) return;
  QRect outer(QPoint(), size().grownBy(FrameMargins(*this)));
  outer.moveCenter(screen.center());
  move(outer.topLeft());
  KeepInside(*this, available);
}

void MainWindow::handleChannelRequest(ChannelRequest request) {
  switch (request) {
    case ChannelRequest::Front:
      bringToFront();
      break;
    case ChannelRequest::LookUp:
      postCommand(kCmdLookUp);
      break;
    case ChannelRequest::ClearPlan:
      postCommand(kCmdClearPlan);
      break;
  }
}

void MainWindow::setCaption() {
  if (isMinimized()) return;
  setWindowTitle(ToQt(WindowCaption(mode_, CurrentInsurancePlan(), CurrentManagedCarePlan())));
}

void MainWindow::refresh() {
  setCaption();
  action(kCmdFeeSchedule)->setEnabled(HasFeeSchedule(mode_));
  view_->resetSelection();
  view_->update();
}

void MainWindow::switchMode() {
  mode_ = mode_ == ViewerMode::Insurance ? ViewerMode::ManagedCare : ViewerMode::Insurance;
  applyMode();
  action(kCmdFeeSchedule)->setEnabled(HasFeeSchedule(mode_));
  command(kCmdLayout);
  setCaption();
  view_->update();
}

void MainWindow::clearPlan() {
  // Clear Plan reaches the window while a dialog is open only from a second start.
  closePlanWindow();
  if (!view_->planShown()) return;
  if (mode_ == ViewerMode::Insurance) {
    plan::ClearInsurancePlan(CurrentInsurancePlan());
  } else {
    plan::ClearManagedCarePlan(CurrentManagedCarePlan());
  }
  refresh();
}

void MainWindow::loadPlan(ViewerMode mode, const std::string& id) {
  // A load reads a few dozen records, from a network drive as often as not.
  WaitCursor wait;
  const bool insurance = mode == ViewerMode::Insurance;
  const int rc = insurance ? plan::LoadInsurancePlan(CurrentInsurancePlan(), id)
                           : plan::LoadManagedCarePlan(CurrentManagedCarePlan(), id);
  refresh();
  // A plan that could not be read whole is not shown (the loaders leave it cleared); say so
  // rather than show an empty window as if there were no such plan.
  if (rc != store::kOk && rc != store::kNoRecord)
    userInterface().message(kViewerCaption,
                            plan::LoadFailureText(insurance ? "insurance" : "managed care", id, rc),
                            Icon::Warning, Buttons::Ok);
}

void MainWindow::selectPlan() {
  const ViewerMode mode = mode_;
  SelectPlanDialog dialog(mode, this);
  select_dialog_ = &dialog;
  const int result = dialog.exec();
  select_dialog_ = nullptr;
  if (result != 1 || mode_ != mode) return;
  std::string& chosen = mode == ViewerMode::Insurance ? chosen_insurance_ : chosen_managed_care_;
  chosen = dialog.chosenHalvicPlanNumber();
  loadPlan(mode, chosen);
}

void MainWindow::stepPlan(bool forward) {
  WaitCursor wait;
  std::optional<std::string> next =
      mode_ == ViewerMode::Insurance
          ? StepInsurancePlan(CurrentInsurancePlan().employer.halvicPlanNumber(), forward)
          : StepManagedCarePlan(CurrentManagedCarePlan().plan.halvicPlanNumber(), forward);
  if (!next) return;
  loadPlan(mode_, *next);
}

void MainWindow::lookUp() {
  const std::string id = ReadLookupId();
  if (id.empty()) return;
  closePlanWindow();
  WaitCursor wait;
  // The switch command toggles, so the mode is first set to the other one.
  const ViewerMode target = id.front() == 'M' ? ViewerMode::ManagedCare : ViewerMode::Insurance;
  mode_ = target == ViewerMode::ManagedCare ? ViewerMode::Insurance : ViewerMode::ManagedCare;
  command(kCmdSwitchToInsurance);
  command(kCmdClearPlan);
  loadPlan(target, id);
}

void MainWindow::showPlan(ViewerMode mode, const std::string& plan_id) {
  if (mode_ != mode) command(kCmdSwitchToInsurance);
  command(kCmdClearPlan);
  loadPlan(mode, plan_id);
}

void MainWindow::feeSchedule() {
  if (!view_->planShown()) return;
  std::function<void(FeeScheduleDialog&)> print;
  if (extensions_.print_fee_schedule) {
    // The report of the window's own mode, whatever the main window shows by then.
    print = [this, mode = mode_](FeeScheduleDialog& dialog) {
      extensions_.print_fee_schedule(mode, dialog);
    };
  }
  FeeScheduleDialog dialog(mode_, print, this);
  plan_window_ = &dialog;
  dialog.exec();
}

void MainWindow::closePlanWindow() {
  if (plan_window_) plan_window_->done(0);
  plan_window_ = nullptr;
}

void MainWindow::startModule(int id) {
  std::optional<std::string> program = ModuleProgramPath(id);
  if (!program) return;
  // Started on its own, without a shell; whether it started is not checked.
  QProcess::startDetached(QString::fromLocal8Bit(program->c_str()), {});
}

void MainWindow::openDetail(int area) {
  const DetailView view = mode_ == ViewerMode::Insurance
                              ? InsuranceDetailView(CurrentInsurancePlan(), area)
                              : ManagedCareDetailView(CurrentManagedCarePlan(), area);
  if (view.fields.empty()) return;
  DetailDialog dialog(view, this);
  plan_window_ = &dialog;
  dialog.exec();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // Accelerators 109: Alt+"?" and Alt+"/" (the characters, whatever keys make them) open the
  // about box while the main window has the keyboard.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == file_menu_ && ChooseOnlyEnabledMnemonic(*file_menu_, *key)) return true;
    auto* widget = qobject_cast<QWidget*>(watched);
    const bool ours = widget && widget->window() == this;
    const bool question = key->key() == Qt::Key_Question || key->key() == Qt::Key_Slash ||
                          key->text() == QStringLiteral("?") || key->text() == QStringLiteral("/");
    if (ours && question && (key->modifiers() & Qt::AltModifier)) {
      command(kCmdAbout);
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // The caption is not set while minimised; bring it up to date when the window comes back.
  if (event->type() == QEvent::WindowStateChange && !isMinimized()) setCaption();
}

}  // namespace halv::viewer
