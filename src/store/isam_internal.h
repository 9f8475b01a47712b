// The record operations' shared internals: the state of this process's one engine, the open
// file sets, and the helpers the isam_*.cpp units share. Not for callers outside src/store;
// the rebuild and the integrity check use engine.h only.
//
//   isam_engine.cpp    engine state, errors, file numbers, opening, parking and closing files
//   isam_records.cpp   record reads and writes: insert, rewrite, delete, counts
//   isam_navigate.cpp  keyed and physical reads, search keys, prefix sets
//   isam_locks.cpp     header lock, record locks, lock mode
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file.h"
#include "store/btree.h"
#include "store/engine.h"
#include "store/isam.h"

namespace halv::store::detail {

// One open file of a set: the data file or the index file. Both are opened, parked,
// flagged and closed by the same code.
struct OpenFile {
  std::string path;
  std::unique_ptr<platform::File> handle;  // null while parked, and for a set without indexes
  bool shared = false;     // mode bit 1: other processes may change the file at any time
  bool permanent = false;  // mode bit 2: never parked
  bool parked = false;     // closed for want of handles; reopened on its next use
  bool changed = false;    // a header was written during this open
  bool flagged = false;    // we set the update flag

  // What handles closed while parked had met: calls the system refused, writes asked for.
  unsigned parked_failures = 0;
  bool parked_wrote = false;

  platform::Share share() const {
    return shared ? platform::Share::Shared : platform::Share::Exclusive;
  }
  bool parkable() const { return handle && !permanent && !parked; }
  unsigned failedCalls() const { return parked_failures + (handle ? handle->failedCalls() : 0); }
  // Whether anything was written to the file during this open.
  bool touched() const { return changed || flagged || parked_wrote || (handle && handle->wrote()); }
  // Closes the handle for want of handles; `ensureOpen` opens it again on its next use.
  void park() {
    parked_failures += handle->failedCalls();
    parked_wrote = parked_wrote || handle->wrote();
    handle.reset();
    parked = true;
  }
};

struct OpenIndex {
  IndexDefinition def;
  std::unique_ptr<BTree> tree;
  std::vector<std::uint8_t> current_key;
};

struct OpenSet {
  FileSetDefinition* def = nullptr;
  int number = 0;
  OpenFile dat, idx;
  // The index file's headers and node cache, reading through `idx.handle`; null without indexes.
  std::unique_ptr<IndexFile> index_file;
  std::uint16_t record_length = 0;
  std::uint32_t first_record = 0;
  std::vector<std::uint8_t> data_header;  // as last read or written
  std::uint32_t current = 0;
  std::vector<OpenIndex> indexes;
  std::set<std::uint32_t> locked;         // records we hold an OS lock on
  std::set<std::uint32_t> insert_locked;  // records we created under lock mode 2
  std::uint64_t last_use = 0;

  bool isIndex(const OpenFile& f) const { return &f == &idx; }
  // A call on one of the set's files failed while the set was being changed: what the two
  // files hold now is not known to agree, so neither may be closed as sound.
  bool suspect() const {
    return dat.failedCalls() + idx.failedCalls() > 0 && (dat.touched() || idx.touched());
  }
};

struct PrefixContext {
  std::vector<std::uint8_t> prefix;
  int key_number = -1;  // none until FirstInPrefixSet binds it
  std::vector<std::uint8_t> last_key;
};

struct Engine {
  bool started = false;
  int files = 0;
  std::uint32_t max_node_size = 0;
  std::vector<OpenSet*> table;  // file number -> set (data and index numbers)
  std::vector<std::unique_ptr<OpenSet>> sets;
  int lock_mode = 0;
  bool mark_updates = false;
  std::uint64_t use_clock = 0;
  // Error state.
  int file_error = 0, isam_error = 0, error_file = 0;
  // Calls the system refused on the files of sets closed since the start (see IoFailures).
  unsigned long closed_failures = 0;
  IndexDamage last_damage;
  // Prefix sets: the current context and the saved ones.
  PrefixContext prefix;
  bool have_selected = false;
  int selected = 0;
  std::map<int, PrefixContext> saved_prefixes;
};

// This process's engine (one per process, one thread).
extern Engine engine;

// ---- errors and file numbers (isam_engine.cpp) -------------------------------------------

int setError(int code, int file_number = 0);
int clearError();
// Resolves a file number to its set; `index` gets -1 for the data file.
OpenSet* resolve(int number, int* index);
// The open index with key number `key_number`, or null (80 is the caller's to report).
OpenIndex* resolveIndex(int key_number, OpenSet** set);
// The set of an open data file, its files reopened if parked; null with `rc` set otherwise.
OpenSet* dataSet(int number, int* rc);
// Reopens files parked for want of handles.
int ensureOpen(OpenSet& s);

// ---- headers (isam_engine.cpp) -----------------------------------------------------------

int readDataHeader(OpenSet& s);
// Shared files may have been changed by another process since we last looked.
int freshDataHeader(OpenSet& s);
std::uint32_t logicalEnd(const OpenSet& s);
// Bumps the write count of the file's (first) header and writes it back.
int writeHeader(OpenSet& s, OpenFile& f);
// Sets the update flag before the first change, when the writer asked for it.
int flagFile(OpenSet& s, OpenFile& f);

// ---- records (isam_records.cpp) ----------------------------------------------------------

// Reads the record at `pos`; 160 when it is not all there.
// `Scattered` for a record reached through an index (platform::File::readScattered),
// `InOrder` for walks in file order and for a record about to be changed.
enum class RecordRead { InOrder, Scattered };
int readRecord(OpenSet& s, std::uint32_t pos, std::uint8_t* out,
               RecordRead how = RecordRead::InOrder);
bool isLive(const OpenSet& s, const std::uint8_t* record);
// Makes `pos` the current record and its keys the current keys.
void setCurrent(OpenSet& s, std::uint32_t pos, const std::uint8_t* record);

// ---- locks (isam_locks.cpp) --------------------------------------------------------------

// Holds the header lock of a shared file for a scope (nothing for an exclusive or absent
// file, or when `wanted` is false); `rc` tells whether it could be had.
struct HeaderLock {
  platform::File* f = nullptr;
  int rc = kOk;
  explicit HeaderLock(OpenFile& file, bool wanted = true);
  ~HeaderLock();
  HeaderLock(const HeaderLock&) = delete;
  HeaderLock& operator=(const HeaderLock&) = delete;
};

// Under lock mode 2, locks the record at `pos` of a shared data file (once).
int lockRecord(OpenSet& s, std::uint32_t pos);

}  // namespace halv::store::detail
