#include "link/core/fee_schedules.h"

#include <array>

#include "link/core/practice_db.h"
#include "practice/files.h"
#include "practice/kvrdb.h"
#include "practice/records.h"

namespace halv::link {
namespace {

using namespace practice;

// Key 107 as the record holds it: procedure number (4 bytes), schedule number (2 bytes).
constexpr int kFeeKeyLength = 6;
struct FeeKey {
  unsigned char bytes[kFeeKeyLength] = {};
  FeeKey(std::int32_t procedure, int schedule) {
    PutInt32(bytes, procedure);
    bytes[4] = static_cast<unsigned char>(schedule & 0xFF);
    bytes[5] = static_cast<unsigned char>((schedule >> 8) & 0xFF);
  }
};

bool validSchedule(int n) { return n >= 1 && n <= kFeeSchedules; }

std::string_view cut(std::string_view name) { return name.substr(0, kFeeScheduleNameLength); }

struct NameCache {
  bool loaded = false;
  int loads = 0;
  int walk = 0;  // NextFeeScheduleName: the schedule it gave last (0 = none yet)
  std::array<std::string, kFeeSchedules> names;

  // One pass over the name records (procedure number 0: the record set of the 4-byte prefix
  // 0 on key 107) through a session of its own, so the program's session keeps its files,
  // sets and locks as they are. Errors leave the rest of the cache empty.
  void load() {
    loaded = true;
    ++loads;
    names = {};
    const SessionHandle session = KDB_StartSession(1);
    if (!session) return;
    if (const FileHandle fees = KDB_OpenFile(session, kFeeKey)) {
      const FeeKey names_only(0, 0);
      PracticeFeeRecord r;
      const SetHandle set = KDB_StartSet(fees, kFeeKey, 0, names_only.bytes, r.data(), 4);
      for (int rc = KDB_GetLastResultNum(session); set != 0 && rc == kKdbOk;
           rc = KDB_NextRecInSet(set, r.data())) {
        const int n = r.scheduleNumber();
        if (r.procedureNumber() == 0 && validSchedule(n))
          names[static_cast<std::size_t>(n - 1)] = std::string(cut(r.scheduleName()));
      }
      KDB_CloseFile(fees);
    }
    KDB_EndSession(session);
  }
  std::string& at(int n) {
    if (!loaded) load();
    return names[static_cast<std::size_t>(n - 1)];
  }
};

NameCache cache;
int holds = 0;  // FeeFileHold objects alive with the fee file open

// Runs `work` with the fee file open on the program's session; the file is closed again
// afterwards unless a hold keeps it open. The file's own open message has been shown when it
// cannot be opened.
template <class Work>
int withFeeFile(Work work) {
  if (holds > 0) return work();
  if (!DbOpenChecked(kSlotFees)) return DbLastNumbers().error;
  const int rc = work();
  DbCloseChecked(kSlotFees);
  return rc;
}

}  // namespace

bool FeeScheduleName(int n, std::string& name) {
  if (!validSchedule(n)) return false;
  name = cache.at(n);
  return true;
}

bool NextFeeScheduleName(bool restart, int& n, std::string& name) {
  if (restart) cache.walk = 0;
  if (cache.walk >= kFeeSchedules) return false;
  n = ++cache.walk;
  name = cache.at(n);
  return true;
}

int SetFeeScheduleName(int n, std::string_view name_in) {
  if (!validSchedule(n)) return kKdbInvalidRequest;
  const std::string_view name = cut(name_in);
  DbSetLocking(kLockOn);
  const int rc = withFeeFile([&] {
    const FeeKey key(0, n);
    PracticeFeeRecord r;
    int found = DbFindChecked(kFeeKey, key.bytes, kFeeKeyLength, r.data());
    // A record found under the key must really be the name record of n.
    if (found == kKdbOk && (r.procedureNumber() != 0 || r.scheduleNumber() != n))
      found = kKdbNotFound;
    if (found == kKdbOk) {
      if (name.empty()) return DbDeleteChecked(kFeeFile);
      r.setScheduleName(name);
      return DbRewriteChecked(kFeeFile, r.data());
    }
    if (found != kKdbNotFound) return found;
    if (name.empty()) return static_cast<int>(kKdbOk);
    r.clear();
    r.setScheduleNumber(static_cast<std::int16_t>(n));
    r.setScheduleName(name);
    return DbAddChecked(kFeeFile, r.data());
  });
  DbSetLocking(kLockOff);
  if (rc == kKdbOk) cache.at(n) = std::string(name);
  return rc;
}

std::int32_t GetFee(std::int32_t procedure, int n) {
  // No schedule outside 1 ... 999 holds fees (a missing-codes schedule of 0: never chosen).
  if (!validSchedule(n)) return 0;
  std::int32_t amount = 0;
  withFeeFile([&] {
    const FeeKey key(procedure, n);
    PracticeFeeRecord r;
    const int rc = DbFindChecked(kFeeKey, key.bytes, kFeeKeyLength, r.data());
    if (rc == kKdbOk && r.procedureNumber() == procedure && r.scheduleNumber() == n)
      amount = r.amount();
    return rc;
  });
  return amount;
}

int SetFee(std::int32_t procedure, int n, std::int32_t cents) {
  if (!validSchedule(n)) return kKdbInvalidRequest;
  const int previous = DbGetLockMode();
  DbSetLocking(previous == kLockSuspend ? kLockResume : kLockOn);
  const int rc = withFeeFile([&] {
    const FeeKey key(procedure, n);
    PracticeFeeRecord r;
    const int found = DbFindChecked(kFeeKey, key.bytes, kFeeKeyLength, r.data());
    if (found == kKdbOk) {
      if (cents <= 0) return DbDeleteChecked(kFeeFile);
      if (r.amount() == cents) return static_cast<int>(kKdbOk);  // nothing to change
      r.setAmount(cents);
      return DbRewriteChecked(kFeeFile, r.data());
    }
    if (found != kKdbNotFound || cents <= 0) return found == kKdbNotFound ? 0 : found;
    r.clear();
    r.setProcedureNumber(procedure);
    r.setScheduleNumber(static_cast<std::int16_t>(n));
    r.setAmount(cents);
    return DbAddChecked(kFeeFile, r.data());
  });
  DbSetLocking(previous);  // 5 suspends again; 0 releases the fee's lock
  return rc;
}

FeeFileHold::FeeFileHold() {
  ok_ = holds > 0 || DbOpenChecked(kSlotFees);
  if (ok_) ++holds;
}

FeeFileHold::~FeeFileHold() {
  if (ok_ && --holds == 0) DbCloseChecked(kSlotFees);
}

void ResetFeeScheduleNames() {
  const int loads = cache.loads;
  cache = {};
  cache.loads = loads;
}

int FeeScheduleNameLoads() { return cache.loads; }

}  // namespace halv::link
