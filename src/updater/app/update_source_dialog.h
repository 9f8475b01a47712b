// Dialog 162, the update source: the kind of update (insurance or managed care plans), the
// folder or diskette it comes from, and whether an insurance update also refreshes the
// practice system's plans. RunDatabaseUpdate is the whole "Database Update" command after
// the backup warning: this dialog, then the update source and run of the updater's core.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

#include "updater/update_source.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace halv::updater {

class UpdateSourceDialog : public QDialog {
 public:
  explicit UpdateSourceDialog(QWidget* parent = nullptr);

  // What OK hands over (read after exec() returned Accepted).
  UpdateRequest request() const;

  // The file picker behind Browse: the path of the chosen file, empty when none was chosen.
  // The system's open-file dialog unless replaced (the tests pick without a window).
  std::function<QString(QWidget* parent)> pick_file;

  QLineEdit* pathEdit() const { return path_; }
  QRadioButton* insuranceButton() const { return insurance_; }
  QRadioButton* managedCareButton() const { return managed_care_; }
  QCheckBox* refreshBox() const { return refresh_; }
  QPushButton* browseButton() const { return browse_; }

 private:
  void chooseInsurance();
  void chooseManagedCare();
  void browse();

  QLineEdit* path_;
  QPushButton* browse_;
  QRadioButton* insurance_;
  QRadioButton* managed_care_;
  QCheckBox* refresh_;
  bool saved_refresh_ = false;  // the box's state while managed care is chosen
};

// The dialog, modal over `parent`: the request on OK, nothing on Cancel.
std::optional<UpdateRequest> AskUpdateSource(QWidget* parent);

// The "Database Update" command after the backup warning: dialog 162, the update source, the
// run and the clean-up. 2 when no valid update was found (show it again), else 1.
UpdateResult RunDatabaseUpdate(QWidget* parent, const UpdateSourceHooks& hooks = {});

}  // namespace halv::updater
