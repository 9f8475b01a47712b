#include "updater/app/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <string>

#include "common/ui.h"
#include "qtcommon/about_dialog.h"
#include "qtcommon/painted_icon.h"
#include "qtcommon/qt_text.h"
#include "updater/app/setup_dialog.h"
#include "updater/conversion.h"
#include "updater/startup.h"

namespace halv::updater {

namespace {

constexpr int kWindowWidth = 598;
constexpr int kWindowHeight = 238;
constexpr int kStatusTextLimit = 199;  // the status buffer holds 200 characters

// The sets of a first-contact message, one a line with its label and file name.
std::string SetList(std::string_view heading, const std::vector<RebuildStep>& steps) {
  std::string text(heading);
  text += "\n";
  for (const RebuildStep& step : steps) {
    text += "\n    ";
    text += step.label;
    text += " (";
    text += step.file_set;
    text += ")";
  }
  return text;
}

}  // namespace

QIcon UpdaterIcon() {
  return qt::PaintedIcon([](QPainter& p, int size) {
    // A database drum with an arrow into it.
    const QRectF drum(size * 0.15, size * 0.3, size * 0.7, size * 0.62);
    p.setPen(QPen(QColor(40, 60, 110), size / 16.0 + 0.5));
    p.setBrush(QColor(200, 220, 250));
    p.drawRoundedRect(drum, size * 0.2, size * 0.12);
    p.setBrush(QColor(40, 120, 60));
    p.setPen(Qt::NoPen);
    const double c = size * 0.5;
    const QPointF arrow[] = {
        {c - size * 0.1, 0},           {c + size * 0.1, 0}, {c + size * 0.1, size * 0.3},
        {c + size * 0.22, size * 0.3}, {c, size * 0.55},    {c - size * 0.22, size * 0.3},
        {c - size * 0.1, size * 0.3}};
    p.drawPolygon(arrow, 7);
  });
}

// The client area: the separator line at its top edge and the status text.
class MainWindow::StatusArea : public QWidget {
 public:
  explicit StatusArea(const MainWindow& window) : window_(window) {
    setObjectName(QStringLiteral("client"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawLine(0, 0, width() - 1, 0);
    if (window_.status_text_.isEmpty()) return;
    // From the vertical middle down 40 pixels, centred across, on the window's background.
    // Not clipped to those 40 pixels: the copying text begins with three line breaks, and
    // its name must stay readable whatever the font's line height (our choice).
    p.drawText(QRect(0, height() / 2, width(), 40),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, window_.status_text_);
  }

 private:
  const MainWindow& window_;
};

MainWindow::MainWindow(MainWindowOptions options) : options_(std::move(options)) {
  setObjectName(QString::fromLatin1(kUpdaterClassName));
  setWindowTitle(QString::fromLatin1(kUpdaterTitle));
  setWindowIcon(UpdaterIcon());
  // A caption with the system menu, the minimise box and the close box; not resizable.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  area_ = new StatusArea(*this);
  area_->setAutoFillBackground(true);
  area_->setBackgroundRole(QPalette::Button);  // the system menu colour
  setCentralWidget(area_);

  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("109"));
  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  addCommand(file, QStringLiteral("E&xit"), kExitCommand);
  QMenu* rebuild = bar->addMenu(QStringLiteral("&Rebuild"));
  addCommand(rebuild, QStringLiteral("Insurance &Employer File"), kRebuildEmployerCommand);
  addCommand(rebuild, QStringLiteral("Insurance &Carrier File"), kRebuildCarrierCommand);
  addCommand(rebuild, QStringLiteral("Insurance &Fee Schedule File"), kRebuildFeeScheduleCommand);
  addCommand(rebuild, QStringLiteral("Insurance &Notes Files"), kRebuildNotesCommand);
  rebuild->addSeparator();
  addCommand(rebuild, QStringLiteral("Managed Care &Plan File"), kRebuildManagedCarePlanCommand);
  addCommand(rebuild, QStringLiteral("Managed Care &Benefit Code File"), kRebuildPlanCodeCommand);
  addCommand(rebuild, QStringLiteral("Managed Care A&DA Code File"), kRebuildProcedureCodeCommand);
  addCommand(rebuild, QStringLiteral("Managed Care Ad&ministrator File"),
             kRebuildAdministratorCommand);
  addCommand(rebuild, QStringLiteral("Managed Care Fee &Schedule File"), kRebuildFeeLineCommand);
  addCommand(rebuild, QStringLiteral("Managed Care Fee Desc&ription File"),
             kRebuildModifierCommand);
  rebuild->addSeparator();
  addCommand(rebuild, QStringLiteral("&All Files"), kRebuildAllCommand);
  addCommand(bar, QStringLiteral("&Database Update"), kDatabaseUpdateCommand);
  addCommand(bar, QStringLiteral("&Setup"), kSetupCommand);
  QMenu* help = bar->addMenu(QStringLiteral("&Help"));
  addCommand(help, QStringLiteral("&About Halvic Update..."), kAboutCommand);
  // Accelerators 109: Alt+? and Alt+/ open the About dialog.
  for (const QKeySequence& keys :
       {QKeySequence(Qt::ALT | Qt::Key_Question), QKeySequence(Qt::ALT | Qt::Key_Slash)}) {
    auto* shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, this, [this] { runCommand(kAboutCommand); });
  }

  setFixedSize(kWindowWidth, kWindowHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect whole = screen->geometry();
    move(whole.x() + (whole.width() - kWindowWidth) / 2,
         whole.y() + (whole.height() - kWindowHeight) / 2);
  }

  // Posted, so that they run once the window is shown and the event loop runs.
  if (options_.conversion_mode) {
    QTimer::singleShot(0, this, [this] { runCommand(kConversionCommand); });
  } else if (options_.first_contact_check) {
    QTimer::singleShot(0, this, [this] { checkFirstContact(); });
  }
}

QAction* MainWindow::addCommand(QWidget* menu, const QString& text, int command) {
  auto* action = new QAction(text, menu);
  action->setObjectName(QString::number(command));
  menu->addAction(action);
  connect(action, &QAction::triggered, this, [this, command] { runCommand(command); });
  return action;
}

void MainWindow::setStatusText(const QString& text) {
  status_text_ = text.left(kStatusTextLimit);
  area_->repaint();
}

void MainWindow::setCommandsEnabled(bool enabled) {
  menuBar()->setEnabled(enabled);
  area_->setEnabled(enabled);
}

void MainWindow::runCommand(int command) {
  // One command at a time: a click that slips through while a command runs starts nothing.
  if (busy_) return;
  if (command == kExitCommand) {
    close();
    return;
  }
  struct Busy {
    bool& flag;
    explicit Busy(bool& f) : flag(f) { flag = true; }
    ~Busy() { flag = false; }
  } busy{busy_};
  switch (command) {
    case kAboutCommand: {
      qt::ProgramAboutDialog about(this, QStringLiteral("About Halvic Update"),
                                   QString::fromLatin1(kUpdaterTitle), UpdaterIcon());
      about.exec();
      return;
    }
    case kDatabaseUpdateCommand:
      databaseUpdate();
      return;
    case kConversionCommand:
      conversion();
      return;
    case kSetupCommand: {
      SetupDialog setup(this);
      setup.exec();
      return;
    }
    default:
      if (!RebuildSteps(command).empty()) RunRebuild(command);
      return;
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The close box while a command runs (events go through at its checkpoints) waits for the
  // command: the database is left only between commands.
  if (busy_) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

void MainWindow::databaseUpdate() {
  // Sets that refuse to open (a rebuild offered at start-up and declined) would make the run
  // end before its progress window, without a word.
  if (!StepsNeedingRebuild().empty()) {
    userInterface().message(kUpdaterTitle, kRebuildFirstText, Icon::Warning, Buttons::Ok);
    return;
  }
  if (userInterface().message("Halvic Update", kBackupWarning, Icon::Warning, Buttons::OkCancel) !=
      Answer::Ok) {
    return;
  }
  // "No valid update found" takes the user back to the source step until they cancel there.
  UpdateSourceHooks hooks;
  hooks.practice_refresh = options_.practice_refresh;
  while (RunDatabaseUpdateCommand([this] { return options_.ask_update_source(this); }, hooks) ==
         UpdateResult::NoValidUpdate) {
  }
}

void MainWindow::conversion() {
  if (RunConversion() == 1) WriteConversionState(true);
  // Whatever the outcome, the conversion run ends here.
  QTimer::singleShot(0, this, &QWidget::close);
}

void MainWindow::checkFirstContact() {
  const std::vector<RebuildStep> needed = StepsNeedingRebuild();
  if (needed.empty()) return;
  const std::string question =
      SetList("These files of the Halvic database must be rebuilt before they can be used:",
              needed) +
      "\n\nRebuild them now?";
  if (userInterface().message(kUpdaterTitle, question, Icon::Question, Buttons::YesNo) !=
      Answer::Yes) {
    return;
  }
  {
    const bool was_busy = busy_;
    busy_ = true;
    RunRebuildSteps(needed);
    busy_ = was_busy;
  }
  const std::vector<RebuildStep> left = StepsNeedingRebuild();
  if (left.empty()) return;
  userInterface().message(kUpdaterTitle, SetList("These files could not be rebuilt:", left),
                          Icon::Warning, Buttons::Ok);
}

}  // namespace halv::updater
