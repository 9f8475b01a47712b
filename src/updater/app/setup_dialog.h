// Dialog 164, "Halvic Managed Care Setup": the practice's UCR fee schedule (edit 1008) and
// the switches MCSETUP2, MCSETUP3, MCSETUP5 (check boxes 1011, 1012, 1014). Check box 1013
// and its edit 1015 (a fee schedule for missing codes) are in the dialog but hidden; their
// logic still runs, so settings stored by other means keep their meaning.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QLineEdit;

namespace halv::updater {

class SetupDialog : public QDialog {
 public:
  explicit SetupDialog(QWidget* parent = nullptr);

  void accept() override;  // validates, writes the settings, closes

 private:
  void missingCodesToggled(bool checked);

  QLineEdit* ucr_;                    // 1008
  QCheckBox* lab_;                    // 1011
  QCheckBox* reassociate_;            // 1012
  QCheckBox* missing_;                // 1013 (hidden)
  QCheckBox* replace_;                // 1014
  QLineEdit* missing_edit_;           // 1015 (hidden)
  std::string stored_missing_codes_;  // MCSETUP6 as read when the dialog opened
};

}  // namespace halv::updater
