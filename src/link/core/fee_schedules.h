// The practice system's 999 numbered fee schedules as the managed-care import uses them: the
// schedule names (served from a cache) and the fees of one procedure in one schedule.
//
// Fee file 106 holds two kinds of 16-byte records under key 107 (procedure number, schedule
// number): a fee (procedure number > 0, amount in cents) and the name record of a schedule
// (procedure number 0, an 8-byte name; empty = the schedule is free). Every database access
// goes through the access layer's session (practice_db.h) and opens and closes the fee file
// around itself, so no handle or lock outlives the call, unless a FeeFileHold keeps the file
// open for a run of accesses.
//
// The name cache holds the 999 names, loaded on first use in one pass over the name records
// through a short second session of its own, and is kept in step with every name written
// through SetFeeScheduleName. ResetFeeScheduleNames forgets it (the next use loads it again):
// the managed-care import does so at its start, inside its transaction, since another
// workstation may have named a schedule since, and after a rollback.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halv::link {

inline constexpr int kFeeSchedules = 999;
// Characters of a schedule name that are used (the name record holds 8 bytes).
inline constexpr std::size_t kFeeScheduleNameLength = 7;

// The cached name of schedule `n` (up to 7 characters, "" = free). False when n is not
// 1 ... 999.
bool FeeScheduleName(int n, std::string& name);

// Walks the cache from schedule 1 upwards: `restart` begins again at schedule 1. Gives the
// next schedule's number and name; false after schedule 999.
bool NextFeeScheduleName(bool restart, int& n, std::string& name);

// Names schedule `n` (1 ... 999): with locking on, reads its name record; an existing one is
// rewritten with `name`, or deleted when `name` is empty; a missing one is added when `name`
// is not empty. On success the cache follows. Returns the last result number (0 = success);
// 48 for a schedule number out of range, without a call.
int SetFeeScheduleName(int n, std::string_view name);

// The fee of procedure number `procedure` in schedule `n` in cents; 0 when there is none, it
// cannot be read, or n is not 1 ... 999 (without a look-up).
std::int32_t GetFee(std::int32_t procedure, int n);

// Sets the fee of procedure `procedure` in schedule `n` (1 ... 999): an existing fee record is
// rewritten with `cents`, or deleted when `cents` is 0 or less; a missing one is added when
// `cents` is greater than 0. Locking is on for the change (resumed when it was suspended)
// and the previous mode comes back afterwards. Failures are shown with the fee file's
// messages. Returns the last result number (0 = success, also when nothing had to change);
// 48 for a schedule number out of range, without a call.
int SetFee(std::int32_t procedure, int n, std::int32_t cents);

// Keeps the fee file open on the program's session while it lives, so that a run of fee
// accesses (the import's walk over every procedure code) opens and closes it once instead of
// around each access. Locks still end with each change: SetFee restores the lock mode it
// found, and mode 0 releases every lock. Nested holds share the one open.
class FeeFileHold {
 public:
  FeeFileHold();
  ~FeeFileHold();
  FeeFileHold(const FeeFileHold&) = delete;
  FeeFileHold& operator=(const FeeFileHold&) = delete;
  // False when the fee file could not be opened (its message has been shown); the accesses
  // then open it themselves, and fail as they would without the hold.
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// Forgets the cache (each managed-care import, tests, a program that changes databases).
void ResetFeeScheduleNames();
// How many times the cache was loaded since the program started (tests and benchmarks check
// that an import reads the names once).
int FeeScheduleNameLoads();

}  // namespace halv::link
