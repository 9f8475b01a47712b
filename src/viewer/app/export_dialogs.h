// The dialogs of "A&dd Plan to Kelvora" for a managed-care plan: the confirmation (172 with
// the fee schedule for missing codes, 173 without) and the listed fee schedule (170). Their
// rules are the viewer core's (viewer/core/plan_export.h); these only show and collect.
// Controls carry their numbers as object names.
#pragma once

#include <QDialog>
#include <optional>

#include "viewer/core/plan_export.h"

class QCheckBox;
class QLineEdit;

namespace halv::viewer {

// Dialog 172 (`ask_missing_codes`) or 173. Yes (1) checks the fee schedule edit of 172 and
// stays open with the range message when it is refused; No (2) and Esc close with 0.
class ManagedCareConfirmDialog : public QDialog {
 public:
  explicit ManagedCareConfirmDialog(bool ask_missing_codes, QWidget* parent = nullptr);
  // After Yes: the check box and, for 172, the fee schedule accepted.
  ManagedCareConfirmation confirmation() const { return confirmation_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void yes();
  bool ask_missing_codes_;
  QCheckBox* supplemental_ = nullptr;
  QLineEdit* schedule_ = nullptr;  // 172 only
  ManagedCareConfirmation confirmation_;
  bool moved_ = false;
};

// Dialog 170 for `plan`: OK (1) stores a changed listed fee schedule; Cancel (2) closes
// with 0.
class ListedFeeDialog : public QDialog {
 public:
  explicit ListedFeeDialog(plan::ManagedCarePlan& plan, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  plan::ManagedCarePlan& plan_;
  QLineEdit* schedule_ = nullptr;
  bool moved_ = false;
};

}  // namespace halv::viewer
