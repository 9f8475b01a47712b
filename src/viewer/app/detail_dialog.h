// The "Detail View" and "Notes" dialogs of the display areas: each field a multi-line edit
// (object name = control number) with its label and a line of explanation. What the user
// types is not kept.
#pragma once

#include <QDialog>

#include "viewer/core/detail_views.h"

namespace halv::viewer {

class DetailDialog : public QDialog {
 public:
  explicit DetailDialog(const DetailView& view, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  bool moved_ = false;
};

}  // namespace halv::viewer
