// The interface program's two dialogs: the ADA code version question (dialog 101) and the
// list of procedure codes the practice system does not know (dialog 102).
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "link/core/hvlink_steps.h"

class QListWidget;
class QRadioButton;

namespace halv::link {

// Dialog 101. exec() gives QDialog::Accepted for OK; answer() then tells the choice.
class CodeVersionDialog : public QDialog {
 public:
  explicit CodeVersionDialog(QWidget* parent = nullptr);
  // 1 (CDT-2), 2 (CDT-3 or later), 0 (neither selected).
  int answer() const;
  QRadioButton* cdt2() const { return cdt2_; }
  QRadioButton* cdt3() const { return cdt3_; }

 private:
  QRadioButton* cdt2_;
  QRadioButton* cdt3_;
};

// Runs dialog 101: 1, 2, or 0 when cancelled.
int AskCodeVersion(QWidget* parent = nullptr);

// Dialog 102: the codes sorted; only its "Close" button closes it (Esc and the title bar's
// close do nothing).
class RejectedCodesDialog : public QDialog {
 public:
  RejectedCodesDialog(const std::vector<std::string>& codes, QWidget* parent = nullptr);
  QListWidget* list() const { return list_; }
  void reject() override {}

 private:
  QListWidget* list_;
};

}  // namespace halv::link
