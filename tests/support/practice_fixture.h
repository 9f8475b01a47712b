// A practice database in a temporary settings world, and small helpers to fill and read it.
// Header-only: the practice and the link tests share it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "practice/database.h"
#include "practice/detail.h"
#include "practice/kvrdb.h"
#include "practice/records.h"
#include "settings_env.h"
#include "testsupport.h"

namespace halv::test {

// Key values as the record holds them.
inline std::vector<unsigned char> Int32Key(std::int32_t n) {
  std::vector<unsigned char> v(4);
  practice::PutInt32(v.data(), n);
  return v;
}
// A text key of `length` bytes, zero-padded.
inline std::vector<unsigned char> TextKey(std::string_view text, std::size_t length) {
  std::vector<unsigned char> v(length, 0);
  std::copy(text.begin(), text.begin() + static_cast<long>(std::min(text.size(), length)),
            v.begin());
  return v;
}
// Key 275: the Halvic plan number.
inline std::vector<unsigned char> HalvicKey(std::string_view id) { return TextKey(id, 8); }
// Key 4: a procedure code.
inline std::vector<unsigned char> CodeKey(std::string_view code) { return TextKey(code, 10); }
// Key 69: plan number and procedure code.
inline std::vector<unsigned char> PaymentKey(std::int32_t plan, std::string_view code) {
  std::vector<unsigned char> v = Int32Key(plan);
  v.resize(14, 0);
  std::copy(code.begin(), code.end(), v.begin() + 4);
  return v;
}

inline practice::PracticePlanRecord PlanRecord(std::string_view halvic,
                                               std::string_view carrier = "Carrier") {
  practice::PracticePlanRecord r;
  r.setHalvicPlanNumber(halvic);
  r.setCarrierName(carrier);
  return r;
}

// KELVORA_HOME and KELVORA_SYSCONF in a temporary folder, and a new practice database in
// "kvdata" there (the default location), initialised for this process.
class PracticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(practice::CreatePracticeDatabase(db), "");
    ASSERT_EQ(practice::KDB_InitDataBase(db.c_str()), practice::kInitReady);
  }
  void TearDown() override { practice::KDB_CloseDataBase(); }

  practice::SessionHandle session() {
    practice::SessionHandle s = practice::KDB_StartSession(1);
    EXPECT_NE(s, 0);
    return s;
  }
  practice::FileHandle open(practice::SessionHandle s, int number) {
    practice::FileHandle h = practice::KDB_OpenFile(s, number);
    EXPECT_NE(h, 0u) << "file " << number << " error " << practice::KDB_GetLastErrorNum(s);
    return h;
  }
  // Adds a plan; returns its number.
  std::int32_t addPlan(practice::FileHandle plans, std::string_view halvic,
                       std::string_view carrier = "Carrier") {
    practice::PracticePlanRecord r = PlanRecord(halvic, carrier);
    EXPECT_EQ(practice::KDB_AddRec(plans, r.data()), 0);
    return r.planNumber();
  }

  SettingsWorld world;
  ScopedCwd cwd{world.dir.path()};  // the record store's status log lands here
  std::string db = world.inHome("kvdata");
};

}  // namespace halv::test
