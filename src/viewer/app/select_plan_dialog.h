// Dialogs 161 "Select Insurance Plan" and 162 "Select Managed Care Plan": choose what to
// search by, type the start of the value, ">>" lists the matches, OK hands back the plan
// number or id of the chosen line. Controls carry their numbers as object names ("1001"
// edit, "1000" ">>", "1011" list, "1012".. radio buttons, "1018" label, "1" OK, "2" Cancel).
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "viewer/core/commands.h"

class QLabel;
class QLineEdit;
class QRadioButton;

namespace halv::viewer {

class TabbedList;

class SelectPlanDialog : public QDialog {
 public:
  explicit SelectPlanDialog(ViewerMode mode, QWidget* parent = nullptr);

  // The mode the dialog searches in, fixed when it opens.
  ViewerMode mode() const { return mode_; }

  // The plan number (insurance) or plan id (managed care) chosen with OK.
  const std::string& chosenHalvicPlanNumber() const { return chosen_; }

  // The buttons' actions, as the controls trigger them.
  void search();      // ">>"
  void chooseLine();  // OK

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void radioClicked(int index);
  void clearSearchText();  // hidden button 1017
  int checkedMode() const;

  ViewerMode mode_;
  std::vector<QRadioButton*> radios_;
  QLabel* prompt_ = nullptr;
  QLineEdit* edit_ = nullptr;
  TabbedList* list_ = nullptr;
  std::string chosen_;
  bool moved_ = false;
};

}  // namespace halv::viewer
