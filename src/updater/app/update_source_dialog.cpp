#include "updater/app/update_source_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "qtcommon/message_box.h"

namespace halv::updater {

namespace {

constexpr char kInsuranceCaption[] = "Halvic Database Insurance Update Path";
constexpr char kManagedCareCaption[] = "Halvic Database Managed Care Update Path";
// The "&" makes Alt+A the shortcut in both texts, so it stays the same when the kind changes.
constexpr char kInsuranceRefreshText[] = "&Also Update Halvic Insurance Plans In Kelvora";
constexpr char kManagedCareRefreshText[] = "&Also Update Halvic Managed Care Plans In Kelvora";
// The path field holds at most 259 characters, as the update path does.
constexpr int kPathLength = 259;

QString PickWithSystemDialog(QWidget* parent) {
  return QFileDialog::getOpenFileName(parent, "Select a File from your Halvic Update Path");
}

// Returns the widget with its own type, so creating, naming and storing it fit in one statement.
template <class Widget>
Widget* Named(Widget* w, int control) {
  w->setObjectName(QString::number(control));
  return w;
}

}  // namespace

UpdateSourceDialog::UpdateSourceDialog(QWidget* parent)
    : QDialog(parent), pick_file(PickWithSystemDialog) {
  setObjectName("162");
  auto* label = new QLabel("Install &Update from:", this);
  path_ = Named(new QLineEdit(this), 1008);
  path_->setMaxLength(kPathLength);
  label->setBuddy(path_);
  browse_ = Named(new QPushButton("&Browse", this), 3);
  browse_->setAutoDefault(false);

  auto* group = new QGroupBox("Update", this);
  insurance_ = Named(new QRadioButton("&Insurance Plans", group), 1009);
  managed_care_ = Named(new QRadioButton("&Managed Care Plans", group), 1010);
  auto* kinds = new QVBoxLayout(group);
  kinds->addWidget(insurance_);
  kinds->addWidget(managed_care_);
  refresh_ = Named(new QCheckBox(this), 1011);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");

  auto* path_row = new QHBoxLayout;
  path_row->addWidget(path_, 1);
  path_row->addWidget(browse_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addLayout(path_row);
  layout->addWidget(group);
  layout->addWidget(refresh_);
  layout->addWidget(buttons);

  connect(insurance_, &QRadioButton::clicked, this, [this] { chooseInsurance(); });
  connect(managed_care_, &QRadioButton::clicked, this, [this] { chooseManagedCare(); });
  connect(browse_, &QPushButton::clicked, this, [this] { browse(); });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // As wide as the longer of its two captions, so that neither is cut and the dialog keeps
  // its size when the kind changes.
  setMinimumWidth(std::max(qt::CaptionWidth(*this, kInsuranceCaption),
                           qt::CaptionWidth(*this, kManagedCareCaption)));

  // Opening: insurance, the refresh box checked, whatever was chosen last time.
  setWindowTitle(kInsuranceCaption);
  insurance_->setChecked(true);
  refresh_->setText(kInsuranceRefreshText);
  refresh_->setChecked(true);
}

void UpdateSourceDialog::chooseInsurance() {
  insurance_->setChecked(true);
  setWindowTitle(kInsuranceCaption);
  refresh_->setText(kInsuranceRefreshText);
  refresh_->setEnabled(true);
  refresh_->setChecked(saved_refresh_);
}

void UpdateSourceDialog::chooseManagedCare() {
  managed_care_->setChecked(true);
  setWindowTitle(kManagedCareCaption);
  refresh_->setText(kManagedCareRefreshText);
  // Saved only while the box is the insurance one: a second click on "Managed Care Plans"
  // must not save the box it disabled, or the insurance choice would come back unchecked.
  if (refresh_->isEnabled()) saved_refresh_ = refresh_->isChecked();
  // Cleared only after the save above: a checked box leaves saved_refresh_ true, and choosing
  // insurance next brings the check mark back.
  refresh_->setChecked(false);
  refresh_->setEnabled(false);
}

void UpdateSourceDialog::browse() {
  const QString file = pick_file ? pick_file(this) : QString();
  // A cancelled picker leaves the typed path as it was.
  if (file.isEmpty()) return;
  // The folder of the chosen file, with its final "/".
  const qsizetype slash = file.lastIndexOf('/');
  // For "/mnt/set/a.dat" the last slash is at 8, so the first 9 characters, "/mnt/set/", remain.
  path_->setText(slash >= 0 ? file.left(slash + 1) : QString());
}

UpdateRequest UpdateSourceDialog::request() const {
  UpdateRequest r;
  r.kind = managed_care_->isChecked() ? UpdateKind::ManagedCare : UpdateKind::Insurance;
  // False for managed care, because chooseManagedCare() cleared the box.
  r.practice_refresh_wanted = refresh_->isChecked();
  // File names are bytes in the system's encoding, not Latin-1 record text.
  r.update_path = QFile::encodeName(path_->text()).toStdString();
  return r;
}

std::optional<UpdateRequest> AskUpdateSource(QWidget* parent) {
  // A new dialog for each call, so no choice carries over from an earlier round.
  UpdateSourceDialog dialog(parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.request();
}

UpdateResult RunDatabaseUpdate(QWidget* parent, const UpdateSourceHooks& hooks) {
  return RunDatabaseUpdateCommand([parent] { return AskUpdateSource(parent); }, hooks);
}

}  // namespace halv::updater
