// The "Detail View" and "Notes" dialogs of the display areas: each field a read-only
// multi-line text (object name = control number) with its label and a line of explanation,
// and one "Close" button (2).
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
