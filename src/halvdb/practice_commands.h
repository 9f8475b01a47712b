// The practice commands of halvdb ("halvdb practice ..."): the office's and the tests' window
// into the practice system's database. cmd_practice.cpp registers the command and its
// options; each subcommand lives in its own cmd_practice_<name>.cpp.
#pragma once

#include <string>

#include "halvdb/registry.h"
#include "practice/kvrdb.h"

namespace CLI {
class App;
}

namespace halv::halvdb {

// The practice database folder: --practice DIR when given, else the location Kelvora's
// settings give (DATAPATH of section KVDATA in KELVORA.INI). Empty when neither gives one.
std::string PracticeFolder();

// The practice library initialised on PracticeFolder() with one session, for the time of a
// command. When it cannot be had, the reason is on stderr and `ok()` is false.
class PracticeSession {
 public:
  PracticeSession();
  ~PracticeSession();
  PracticeSession(const PracticeSession&) = delete;
  PracticeSession& operator=(const PracticeSession&) = delete;
  bool ok() const { return session_ != 0; }
  practice::SessionHandle handle() const { return session_; }
  // Opens practice file `number` shared; 0 after "halvdb: cannot open ..." on stderr.
  practice::FileHandle open(int number);

 private:
  practice::SessionHandle session_ = 0;
};

// Subcommands of "practice"; each adds itself to `practice`.
Command SetupPracticeCreate(CLI::App& practice);
Command SetupPracticePlan(CLI::App& practice);
Command SetupPracticeLock(CLI::App& practice);
Command SetupPracticeCheck(CLI::App& practice);
Command SetupPracticeRebuild(CLI::App& practice);

}  // namespace halv::halvdb
