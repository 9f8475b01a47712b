// The access layer. Program-wide state below: the session, its last numbers and lock retry
// settings, and the open file and record set of every slot.
#include "link/core/practice_db.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "common/ui.h"
#include "platform/file.h"
#include "practice/files.h"
#include "practice/kvr.h"

namespace halv::link {
namespace {

using namespace practice;

// A slot is found by its position as well as by its number: slotInfo(n) reads row n - 1, while
// SlotOfNumber returns the number stored in the row. Row n must therefore hold number n, with no
// gaps. The key ranges must not overlap, because the first match wins. Bit 0 of the last column
// selects shared access, and it is set in 5 as well as in 1.
constexpr Slot kSlots[] = {
    {1, 0, 0, 0, 1},        {2, 1, 1, 5, 1},        {3, 6, 6, 8, 1},        {4, 18, 18, 27, 1},
    {5, 49, 49, 51, 1},     {6, 34, 34, 35, 1},     {7, 36, 36, 38, 1},     {8, 268, 268, 275, 1},
    {9, 199, 199, 201, 1},  {10, 46, 46, 48, 1},    {11, 42, 42, 43, 5},    {12, 44, 44, 45, 1},
    {13, 108, 108, 109, 1}, {14, 9, 9, 15, 1},      {15, 52, 52, 61, 1},    {16, 92, 92, 93, 5},
    {17, 16, 16, 17, 1},    {18, 78, 78, 80, 1},    {19, 68, 68, 69, 1},    {20, 70, 70, 71, 1},
    {21, 72, 72, 75, 1},    {22, 282, 282, 287, 1}, {23, 87, 87, 89, 1},    {24, 206, 206, 209, 1},
    {25, 97, 97, 99, 1},    {26, 100, 100, 105, 1}, {27, 106, 106, 107, 1}, {28, 90, 90, 91, 1},
    {29, 94, 94, 96, 1},    {30, 116, 116, 118, 1}, {31, 110, 110, 112, 1}, {32, 113, 113, 115, 1},
    {33, 120, 120, 121, 1},
};
constexpr int kSlotCount = static_cast<int>(std::size(kSlots));

// Message numbers by file: open, close, lock, delete, add or rewrite.
struct FileMessages {
  int file;
  // Indexed by the numeric value of DbOperation, so the order of the columns and of that
  // enumeration must agree.
  int numbers[5];
};
constexpr FileMessages kFileMessages[] = {
    {0, {0, 3205, 3206, 3207, 3208}},      {1, {3062, 3086, 3109, 3132, 3155}},
    {6, {3063, 3087, 3110, 3133, 3156}},   {9, {3064, 3088, 3111, 3134, 3157}},
    {16, {3065, 3089, 3112, 3135, 3158}},  {18, {3066, 3090, 3113, 3136, 3159}},
    {34, {3068, 3092, 3115, 3138, 3161}},  {36, {3069, 3093, 3116, 3139, 3162}},
    {42, {3072, 3096, 3119, 3142, 3165}},  {44, {3073, 3097, 3120, 3143, 3166}},
    {46, {3071, 3095, 3118, 3141, 3164}},  {49, {3075, 3099, 3122, 3145, 3168}},
    {52, {3076, 3100, 3123, 3146, 3169}},  {68, {3080, 3104, 3127, 3150, 3173}},
    {70, {3081, 3105, 3128, 3151, 3174}},  {72, {3082, 3106, 3129, 3152, 3175}},
    {78, {3079, 3103, 3126, 3149, 3172}},  {92, {3077, 3101, 3124, 3147, 3170}},
    {199, {3070, 3094, 3117, 3140, 3163}}, {268, {3067, 3091, 3114, 3137, 3160}},
    {282, {3083, 3107, 3130, 3153, 3176}},
};
// Used for files without a row above. File 87, for example, gives 3154 when a delete fails.
constexpr int kOtherFileMessages[5] = {3084, 3108, 3131, 3154, 3177};
constexpr int kDuplicateOnFile42 = 3283;

// Every search key of the practice files fits the 20 spare bytes of the search buffer.
static_assert(kLongestKeyValue <= 20);

struct SlotState {
  // Zero means not open; openSlotOf relies on this before it hands the slot to a library call.
  FileHandle handle = 0;
  // Belongs to the handle beside it, so it is cleared whenever the handle is replaced or closed.
  SetHandle set = 0;
};

// The fault record of the import that runs (DbFaultRecord).
struct Faults {
  bool active = false;
  bool seen = false;
  std::vector<std::pair<int, int>> shown;  // (file, error) whose message was shown
};

struct Layer {
  SessionHandle session = 0;
  LastNumbers last;
  LockRetry retry;
  std::array<SlotState, kSlotCount + 1> slots{};  // index = slot number
  Faults faults;
};

Layer layer;

void noteFault() {
  if (layer.faults.active) layer.faults.seen = true;
}

// False when the message of this file and error was shown already in this import.
bool firstOfItsCause(int file, int error) {
  if (!layer.faults.active) return true;
  const std::pair<int, int> cause{file, error};
  for (const auto& shown : layer.faults.shown)
    if (shown == cause) return false;
  layer.faults.shown.push_back(cause);
  return true;
}

const Slot* slotInfo(int slot) {
  return slot >= 1 && slot <= kSlotCount ? &kSlots[slot - 1] : nullptr;
}

// Refreshes the last numbers from the library; returns the result.
int refresh() {
  layer.last = {KDB_GetLastResultNum(layer.session), KDB_GetLastErrorNum(layer.session),
                KDB_GetLastFileNum(layer.session)};
  return layer.last.result;
}

// The layer's own codes, without a call.
int own(int code, int file) {
  layer.last = {code, code, file};
  return code;
}

// Finds the open slot of a file or key number: its state, or nullptr after setting 12 or 26.
SlotState* openSlotOf(int number) {
  if (!layer.session) return own(kNoSession, 0), nullptr;
  SlotState* state = &layer.slots[static_cast<std::size_t>(SlotOfNumber(number))];
  if (SlotOfNumber(number) == 0 || state->handle == 0) return own(kFileNotOpen, number), nullptr;
  return state;
}

int slotFile(int number);

// A search on an open slot, retried while the record is locked. An error other than a lock
// (the caller may ask about it), the end of the records and a record that changed while it
// was read (the callers read again) is a fault of the import, shown once as the database
// error: a walk that ends on it would otherwise end without a word.
int search(int number, const std::function<int(SlotState&)>& call) {
  SlotState* state = openSlotOf(number);
  const int rc = !state ? layer.last.result : RetryWhileLocked(layer.retry, [&] {
    call(*state);
    return refresh();
  });
  if (layer.faults.active && rc != kKdbOk && rc != kKdbLocked && rc != kKdbNotFound &&
      rc != kKdbChanged) {
    noteFault();
    const int file = slotFile(number);
    if (firstOfItsCause(file, layer.last.error))
      KVR_ShowDatabaseError(file, layer.last.error, layer.last.file);
  }
  return rc;
}

// A record operation on an open slot.
int change(int number, const std::function<void(SlotState&)>& call) {
  SlotState* state = openSlotOf(number);
  if (!state) return layer.last.result;
  call(*state);
  return refresh();
}

// Key 3 gives file 1. A number outside the table comes back unchanged, so messages still have
// something to show.
int slotFile(int number) {
  const Slot* s = slotInfo(SlotOfNumber(number));
  return s ? s->file : number;
}

void showFileMessage(int file, DbOperation operation) {
  if (!firstOfItsCause(file, layer.last.error)) return;
  KVR_ShowMessage(kDatabaseCategory, MessageNumberFor(file, operation, layer.last.error),
                  layer.last.error, layer.last.file);
}

}  // namespace

// ---- table and messages --------------------------------------------------------------------

std::span<const Slot> SlotTable() { return kSlots; }

int SlotOfNumber(int number) {
  for (const Slot& s : kSlots) {
    if (number == s.file || (number >= s.first_key && number <= s.last_key)) return s.number;
  }
  return 0;
}

// A duplicate key on file 42 gives 3283 instead of the 3165 in its row; other errors there keep
// the row's number.
int MessageNumberFor(int file, DbOperation operation, int error) {
  const auto op = static_cast<std::size_t>(operation);
  if (file == 42 && operation == DbOperation::AddOrRewrite && error == kKdbDuplicateKey)
    return kDuplicateOnFile42;
  for (const FileMessages& m : kFileMessages)
    if (m.file == file) return m.numbers[op];
  return kOtherFileMessages[op];
}

// ---- lock retry ----------------------------------------------------------------------------

LockRetry LimitLockRetry(int retry, int pause) {
  pause = std::min(pause, 200);
  if (pause > 0 && static_cast<long long>(retry) * pause > 2000) retry = 2000 / pause;
  if (pause <= 0) retry = std::min(retry, kLockRetryMaxImmediate);
  return {retry, pause};
}

int RetryWhileLocked(const LockRetry& settings, const std::function<int()>& call,
                     const std::function<std::int64_t()>& now_ms) {
  const auto now = [&]() -> std::int64_t {
    if (now_ms) return now_ms();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  const std::int64_t start = now();
  int rc = call();
  for (int attempts = 1;
       rc == kKdbLocked && attempts < settings.retry && now() - start < kLockRetryMaxMilliseconds;
       ++attempts) {
    // A sleep rather than a spinning wait: the other workstation needs the processor more.
    if (settings.pause > 0) platform::sleepMilliseconds(static_cast<unsigned>(settings.pause));
    rc = call();
  }
  return rc;
}

// ---- one import's faults --------------------------------------------------------------------

DbFaultRecord::DbFaultRecord() : outer_(!layer.faults.active) {
  if (outer_) layer.faults = {.active = true};
}

DbFaultRecord::~DbFaultRecord() {
  if (outer_) layer.faults = {};
}

bool DbFaultRecord::seen() const { return layer.faults.seen; }

bool DbFaultSeen() { return layer.faults.active && layer.faults.seen; }

// ---- session -------------------------------------------------------------------------------

LastNumbers DbLastNumbers() { return layer.last; }
SessionHandle DbSession() { return layer.session; }
LockRetry DbLockRetry() { return layer.retry; }

int DbStartSession() {
  // A session already running ends first, so that none of its locks outlive it.
  if (layer.session) DbEndSession();
  layer.session = KDB_StartSession(1);
  layer.slots = {};
  layer.retry = LimitLockRetry(KVR_ReadIntSetting(kLocationSection, "RETRY", 10),
                               KVR_ReadIntSetting(kLocationSection, "PAUSE", 0));
  if (!layer.session) return own(kNoSession, 0);
  return own(kKdbOk, 0);
}

// The slots are emptied without closing each handle, and the session is forgotten even if ending
// it fails. The result goes through own() because refresh() would need the session that has just
// ended.
int DbEndSession() {
  if (!layer.session) return own(kNoSession, 0);
  int rc = KDB_EndSession(layer.session);
  layer.session = 0;
  layer.slots = {};
  return own(rc, 0);
}

int DbOpenFile(int slot) {
  if (!layer.session) return own(kNoSession, 0);
  const Slot* s = slotInfo(slot);
  if (!s) return own(kFileNotOpen, slot);
  // The slot with file 0 opens nothing: it sets the access mode of the session and leaves its
  // handle at 0.
  if (s->file == 0) {
    KDB_SetAccessMode(layer.session, (s->mode & 1) ? kAccessShared : kAccessExclusive);
    return refresh();
  }
  const FileHandle handle = (s->mode & 1) ? KDB_OpenFile(layer.session, s->file)
                                          : KDB_OpenFileExclusive(layer.session, s->file);
  // Braces evaluate from left to right, so refresh() has filled layer.last before its error and
  // file are read.
  const LastNumbers opened{refresh(), layer.last.error, layer.last.file};
  SlotState& state = layer.slots[static_cast<std::size_t>(slot)];
  if (handle != 0 && state.handle != 0) KDB_CloseFile(state.handle);  // never two handles per slot
  // A failed open leaves an earlier handle and its set in place. A successful one drops the set,
  // which belonged to the handle just closed.
  if (handle != 0 || state.handle == 0) state = {handle, 0};
  layer.last = opened;
  return opened.result;
}

int DbCloseFile(int slot) {
  if (!layer.session) return own(kNoSession, 0);
  if (!slotInfo(slot)) return own(kFileNotOpen, slot);
  SlotState& state = layer.slots[static_cast<std::size_t>(slot)];
  // Closing a slot that is not open counts as success and makes no library call.
  if (state.handle == 0) return own(kKdbOk, 0);
  KDB_CloseFile(state.handle);
  state = {};
  return refresh();
}

int DbSetLocking(int mode) {
  if (!layer.session) return own(kNoSession, 0);
  KDB_LKISAM(layer.session, mode);
  return refresh();
}

int DbGetLockMode() {
  if (!layer.session) return own(kNoSession, 0), kLockOff;
  const int mode = KDB_GetLockMode(layer.session);
  refresh();
  return mode;
}

// ---- transactions --------------------------------------------------------------------------

int DbBeginTransaction() {
  if (!layer.session) return own(kNoSession, 0);
  KDB_BeginTransaction(layer.session);
  return refresh();
}

int DbCommitTransaction() {
  if (!layer.session) return own(kNoSession, 0);
  KDB_CommitTransaction(layer.session);
  return refresh();
}

int DbRollbackTransaction() {
  if (!layer.session) return own(kNoSession, 0);
  KDB_RollbackTransaction(layer.session);
  // Slots keep their files; their record sets ended with the rollback.
  for (SlotState& slot : layer.slots) slot.set = 0;
  return refresh();
}

void ShowImportNotStarted(int error) {
  userInterface().message(
      "HVLINK.EXE",
      error == kKdbLocked
          ? "The practice database is busy with an import at another workstation. Nothing was "
            "written; import the plan again in a moment."
          : "The practice database cannot be changed now (error " + std::to_string(error) +
                "). Nothing was written.",
      Icon::Warning);
}

void ShowImportRolledBack(int commit_error) {
  userInterface().message(
      "HVLINK.EXE",
      (commit_error ? "The plan could not be saved in the practice database (error " +
                          std::to_string(commit_error) + ")."
                    : std::string("The plan could not be written completely.")) +
          " The practice database is as it was before the import.",
      Icon::Warning);
}

// ---- records -------------------------------------------------------------------------------

int DbFind(int key, const void* key_value, void* record) {
  return search(key, [&](SlotState& s) { return KDB_FindRec(s.handle, key, key_value, record); });
}

int DbFirst(int key, void* record) {
  return search(key, [&](SlotState& s) { return KDB_FirstRec(s.handle, key, record); });
}

int DbNext(int key, void* record) {
  return search(key, [&](SlotState& s) { return KDB_NextRec(s.handle, key, record); });
}

// There is one set per slot, not per key: starting a set on key 2 replaces one begun on key 1, as
// both belong to slot 2.
int DbStartSet(int key, const void* prefix, void* record, int prefix_length) {
  return search(key, [&](SlotState& s) {
    s.set = KDB_StartSet(s.handle, key, 0, prefix, record, prefix_length);
    return 0;
  });
}

int DbNextInSet(int key, void* record) {
  // No set started on the slot (or its start found nothing): nothing to go on with.
  SlotState* state = openSlotOf(key);
  if (state && state->set == 0) return own(kFileNotOpen, key);
  return search(key, [&](SlotState& s) { return KDB_NextRecInSet(s.set, record); });
}

int DbAdd(int file, void* record) {
  return change(file, [&](SlotState& s) { KDB_AddRec(s.handle, record); });
}

int DbRewrite(int file, const void* record) {
  return change(file, [&](SlotState& s) { KDB_WriteRec(s.handle, record); });
}

// Only the handle is passed, so the record affected depends on the earlier find or step on the
// same slot.
int DbDeleteCurrent(int file) {
  return change(file, [&](SlotState& s) { KDB_DeleteCurRec(s.handle); });
}

int DbUnlockCurrent(int file) {
  return change(file, [&](SlotState& s) { KDB_UnlockCurRecord(s.handle); });
}

// ---- checked operations --------------------------------------------------------------------

bool DbOpenChecked(int slot) {
  if (DbOpenFile(slot) == kKdbOk) return true;
  const Slot* s = slotInfo(slot);
  const int file = s ? s->file : slot;
  const int error = layer.last.error;
  if (error == kKdbAlreadyOpen) {
    if (firstOfItsCause(file, error))
      KVR_ShowMessage(kDatabaseCategory, kMessageAlreadyOpen, file, 0);
    return true;
  }
  // A file that needs repair is usable for the session, but an import on it does not finish.
  noteFault();
  const bool first = firstOfItsCause(file, error);
  if (file == 0) {
    if (first) KVR_DBFindErr();
  } else if (first) {
    KVR_ShowMessage(kDatabaseCategory, MessageNumberFor(file, DbOperation::Open, error), error,
                    layer.last.file);
  }
  if (error == 14 || error == 15) {
    if (first) KVR_ShowMessage(kDatabaseCategory, kMessageNeedsRepair, file, 0);
    return true;
  }
  return false;
}

// A failed close is shown to the person but does not stop the caller: the result is true in every
// case.
bool DbCloseChecked(int slot) {
  if (DbCloseFile(slot) != kKdbOk) {
    const Slot* s = slotInfo(slot);
    showFileMessage(s ? s->file : slot, DbOperation::Close);
  }
  return true;
}

int DbFindChecked(int key, const void* key_value, int key_length, void* record) {
  const std::size_t length = static_cast<std::size_t>(std::max(key_length, 0));
  std::unique_ptr<std::uint8_t[]> padded(new (std::nothrow) std::uint8_t[length + 20]());
  if (!padded) {
    KVR_ShowMessage(kDatabaseCategory, kMessageNoMemory, 0, 0);
    return 1;
  }
  if (key_value && length > 0) std::memcpy(padded.get(), key_value, length);
  const int file = slotFile(key);
  int rc = DbFind(key, padded.get(), record);
  while (rc == kKdbLocked && KVR_AskRecordLocked(file) == kAnswerRetry)
    rc = DbFind(key, padded.get(), record);
  if (rc == kKdbLocked) noteFault();  // given up: what needed the record does not happen
  if (rc != kKdbOk && rc != kKdbLocked && rc != kKdbNotFound) {
    noteFault();
    if (firstOfItsCause(file, layer.last.error))
      KVR_ShowDatabaseError(file, layer.last.error, layer.last.file);
  }
  return rc;
}

namespace {
int checkedChange(int file, DbOperation operation, int rc) {
  if (rc == kKdbOk) return kKdbOk;
  noteFault();
  showFileMessage(file, operation);
  return layer.last.error;
}
}  // namespace

int DbAddChecked(int file, void* record) {
  return checkedChange(file, DbOperation::AddOrRewrite, DbAdd(file, record));
}

int DbRewriteChecked(int file, const void* record) {
  return checkedChange(file, DbOperation::AddOrRewrite, DbRewrite(file, record));
}

int DbDeleteChecked(int file) {
  return checkedChange(file, DbOperation::Delete, DbDeleteCurrent(file));
}

// Opens, searches and closes in one go. After the search the slot is closed, even if the caller
// had it open before, so a set running on it is lost too.
int DbFindOnce(bool lock_first, int key, const void* key_value, int key_length, void* record,
               int* file_number) {
  const int slot = SlotOfNumber(key);
  const int file = slotFile(key);
  if (file_number) *file_number = file;
  if (!DbOpenChecked(slot)) return layer.last.error;
  if (lock_first) DbSetLocking(kLockOn);
  const int rc = DbFindChecked(key, key_value, key_length, record);
  // Closing overwrites the last numbers, so those of the search are kept and put back for callers
  // that read DbLastNumbers.
  const LastNumbers found = layer.last;
  DbCloseChecked(slot);
  layer.last = found;
  return rc;
}

}  // namespace halv::link
