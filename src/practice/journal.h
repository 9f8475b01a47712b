// All-or-nothing changes of the practice database: the practice-wide lock and the undo
// journal (docs/practice.md, "Changes all or nothing").
//
// A transaction holds the practice-wide lock (one byte of the number file) from its start to
// its end, so one writer of ours changes the database at a time, on any number of
// workstations. While it runs, every write or resize of a practice file first saves the old
// bytes of each 4 KiB page it touches (and each file's size before its first change) in the
// journal "kvjournal" beside the files, flushed before the change is made. The commit
// flushes the changed files and removes the journal: the removal is the commit point. A
// journal found by anybody holding the lock belongs to a writer that ended without its
// commit (killed, a failed call, a power cut): its old bytes are written back, the files cut
// to their old sizes, and the journal removed. So every change inside a transaction is seen
// whole or not at all by the next session.
//
// The engine's update flag is not used to mark files while they change: a flagged file
// refuses every open (14), also the other workstations' reads during each import. The
// journal marks the change instead, and tells how to undo it.
#pragma once

#include <memory>
#include <string>

#include "platform/file.h"

namespace halv::practice {

inline constexpr char kJournalFileName[] = "kvjournal";

// Milliseconds a transaction waits for the practice-wide lock held by another workstation
// (its import runs; a refresh of many plans takes it for each plan in turn).
inline constexpr unsigned kPracticeLockWaitMs = 30000;

// The practice-wide lock of the database in `folder` (with its final "/"), held while the
// object lives. `wait_ms` 0 tries once.
class PracticeLock {
 public:
  PracticeLock() = default;
  PracticeLock(PracticeLock&& other) noexcept : file_(std::move(other.file_)) {}
  PracticeLock& operator=(PracticeLock&& other) noexcept {
    release();
    file_ = std::move(other.file_);
    return *this;
  }
  // 0 held; 42 another workstation holds it (after waiting); 12 the number file cannot be
  // opened or made.
  int take(const std::string& folder, unsigned wait_ms);
  void release();
  bool held() const { return file_ != nullptr; }
  // In a forked child: lets go of the parent's lock without releasing it.
  void forget() { file_.reset(); }
  ~PracticeLock() { release(); }

 private:
  std::unique_ptr<platform::File> file_;
};

// Whether the folder holds a journal.
bool JournalPresent(const std::string& folder);

// Rolls back the journal of `folder`: the caller holds the practice-wide lock and no change
// of the practice files is under way in this process. 0 when there was none or it was rolled
// back and removed; else 13 (the journal stays, and the next try rolls back again).
int RollBackJournal(const std::string& folder);

// The journal of a transaction of this process (at most one at a time).
// 0, or 13 when the journal cannot be made (nothing changed).
int StartJournal(const std::string& folder);
bool JournalActive();
// A page could not be saved since the start (its change was refused: the transaction must
// not commit).
bool JournalFailed();
// Flushes every changed file, then removes the journal (the commit point) and flushes the
// folder. 0 committed; 13 when a flush or the removal failed (the journal stays active: the
// caller rolls back).
int CommitJournal();
// Stops journalling and rolls the transaction's changes back (RollBackJournal). The
// caller's engine sets of the practice files must be closed.
int AbandonJournal();
// In a forked child: forgets the parent's journal without touching it.
void ForgetJournalAfterFork();

}  // namespace halv::practice
