// Dialogs 160 "Insurance Fee Schedule" and 168 "Managed Care Fee Schedule": the fee lines of
// the plan shown in a tab-stopped list (object name "1011") with headings and legend.
#pragma once

#include <QDialog>
#include <functional>

#include "viewer/core/commands.h"

namespace halv::viewer {

class TabbedList;

class FeeScheduleDialog : public QDialog {
 public:
  // `print`, when given, is the Print button (1019) of the matching report; the dialog stays
  // open after it.
  FeeScheduleDialog(ViewerMode mode, const std::function<void(FeeScheduleDialog&)>& print,
                    QWidget* parent = nullptr);

  TabbedList& list() { return *list_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  ViewerMode mode_;
  TabbedList* list_ = nullptr;
  bool moved_ = false;
};

}  // namespace halv::viewer
