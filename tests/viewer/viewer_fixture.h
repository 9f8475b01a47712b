// A plan database in a temporary world (settings folders, runtime folder, HALVPATH) with a
// small set of sample plans, opened as the viewer opens it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../common/settings_env.h"
#include "store/isam.h"
#include "store/plan/filesets.h"
#include "store/plan/records.h"
#include "testsupport.h"

namespace halv::viewer::test {

using halv::test::ScopedCwd;
using halv::test::SettingsWorld;

// A record with the given fields set, blanks elsewhere.
template <class Record>
Record Rec(std::initializer_list<std::pair<plan::Field, std::string_view>> fields) {
  Record r;
  for (auto [field, value] : fields) r.set(field, value);
  return r;
}

plan::EmployerRecord Employer(std::string_view number, std::string_view name, std::string_view carrier_code);
plan::CarrierRecord Carrier(std::string_view code, std::string_view name, std::string_view payer_id = {});
plan::ManagedCarePlanRecord McPlan(std::string_view id, std::string_view name, std::string_view number,
                                   std::string_view administrator, std::string_view carrier,
                                   std::string_view administrator_name);
plan::AdministratorRecord Party(std::string_view id, std::string_view name);
plan::FeeLineRecord FeeLine(std::string_view plan_id, std::string_view procedure, std::string_view modifier,
                            std::string_view co_pay, std::string_view lab = {}, std::string_view paid_by = {},
                            std::string_view supplement = {});

class ViewerDatabase {
 public:
  // Creates the twelve empty file sets and points HALVPATH at them; not yet open.
  ViewerDatabase();
  ~ViewerDatabase();

  // Opens the database as the viewer does (engine started, lock file held). False when the
  // open was refused.
  bool open();
  void close();

  // Adds records to one file set (the database must be open).
  template <class Record>
  void insert(std::string_view set, const std::vector<Record>& records) {
    plan::OpenFileSets files{set};
    if (!files.ok()) {
      failed_ = true;
      return;
    }
    for (const Record& r : records) {
      if (store::InsertRecord(plan::FindPlanFileSet(set)->data_file_number, r.data()) != 0) failed_ = true;
    }
  }
  bool insertsFailed() const { return failed_; }

  // The sample plans (see viewer_fixture.cpp): four insurance plans, three managed-care
  // plans, with carriers, parties, plan codes, fee schedules and notes.
  void addSamplePlans();
  void addSampleInsurance();
  void addSampleManagedCare();

  const std::string& folder() const { return folder_; }
  SettingsWorld world;
  ScopedCwd cwd{world.dir.path()};  // the engine's status log lands here

 private:
  std::string folder_;
  bool failed_ = false;
};

}  // namespace halv::viewer::test
