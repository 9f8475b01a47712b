// The contents of the detail dialogs: for each area of the main window the fields with
// their control number, label, one line of explanation and text (line breaks "\r\n").
#pragma once

#include <string>
#include <vector>

#include "store/plan/insurance_plan.h"
#include "store/plan/managed_care_plan.h"

namespace halv::viewer {

struct DetailField {
  int control = 0;          // 1001, 1002, ...
  std::string label;        // beside the field
  std::string explanation;  // one short line under it
  std::string text;         // the field's contents
};

struct DetailView {
  int dialog = 0;     // 153..159, 163..167, 169
  std::string title;  // "Detail View" or "Notes"
  std::vector<DetailField> fields;
};

// Insurance areas 0..6 (dialogs 153..158 and notes 159); an empty view outside.
DetailView InsuranceDetailView(const plan::InsurancePlan& plan, int area);
// Managed-care areas 0..5 (dialogs 163..167 and notes 169); an empty view outside.
DetailView ManagedCareDetailView(const plan::ManagedCarePlan& plan, int area);

}  // namespace halv::viewer
