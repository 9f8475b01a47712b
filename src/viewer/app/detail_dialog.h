// The "Detail View" and "Notes" dialogs of the display areas: each field a read-only
// multi-line text (object name = control number) with its label and a line of explanation,
// and one "Close" button (2).
#pragma once

#include <QDialog>
#include <QRect>

#include "viewer/core/detail_views.h"

class QScrollArea;

namespace halv::viewer {

class DetailDialog : public QDialog {
 public:
  explicit DetailDialog(const DetailView& view, QWidget* parent = nullptr);

  // Sizes the dialog for the free part of a screen: all fields at once when they fit, else
  // as many as fit, scrolling (Tab brings each into sight). Done once at creation.
  void fitInto(const QRect& available);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QScrollArea* scroll_ = nullptr;
  bool moved_ = false;
};

}  // namespace halv::viewer
