// A plan database in a temporary world (settings folders, runtime folder, HALVPATH) with a
// small set of sample plans, opened as the viewer opens it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plan_database.h"
#include "plan_records.h"
#include "settings_env.h"
#include "store/plan/records.h"
#include "testsupport.h"

namespace halv::viewer::test {

using namespace halv::test;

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
    if (!InsertPlanRecords(set, records)) failed_ = true;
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
