// Opening and closing the plan database for a whole program run: the engine is started, the
// twelve file names get the database directory in front, and the lock file "datalok" is
// opened and held until the program ends. Any number of viewers hold the lock file shared at
// once; the updater holds it exclusively, so it runs only while no viewer does and keeps
// every viewer out while it runs.
//
// Between commands only the lock file is open: every command opens the file sets it needs
// (OpenFileSets) and closes them before it returns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/isam.h"

namespace halv::plan {

// The engine's start-up sizes in every program of ours: index buffers, files, and node
// sectors of 128 bytes (nodes up to 4096 bytes).
inline constexpr int kEngineIndexBuffers = 6;
inline constexpr int kEngineFiles = 50;
inline constexpr int kEngineNodeSectors = 32;

// store::InitISAM with those sizes; the engine's code. The programs go through
// StartPlanEngine, which shows a failure; tools and tests that start the engine themselves
// call this.
int InitPlanEngine();

enum class ProgramKind {
  Viewer,             // "Kelvora Halvic Viewer": lock file shared, probes "mcplan"
  Updater,            // "Kelvora Halvic Update": lock file exclusive, probes "mcplan"
  UpdaterConversion,  // the updater's previous-format conversion run: probes "halve", no lock
};

// Message caption of the program kind.
std::string_view ProgramCaption(ProgramKind kind);

// The text shown when the lock file cannot be opened (the other program holds it).
std::string_view InUseMessage(ProgramKind kind);

// The text for a plan load that failed with `code` (neither 0 nor 101: a damaged index, a
// read the system refused): `kind` "insurance" or "managed care", `id` the plan's key.
// Nothing of the plan was shown or handed on, and a rebuild is the remedy.
std::string LoadFailureText(std::string_view kind, std::string_view id, int code);

// The database directory as the programs find it: setting "HALVPATH" of section "GENERAL",
// INI fallback "KELVORA", at most 259 characters. Empty when not set.
std::string ReadDatabaseDirectory();

// Step one of the open on its own, for tools that work on the files without holding the
// lock (creating a new database): InitPlanEngine, with "Unable to Initialize database
// access.\nInitISAM error =[%d]" under the kind's caption when it fails. The updater kinds
// switch the engine's update marking on.
bool StartPlanEngine(ProgramKind kind);

// Puts `directory` in front of the twelve file names, adding the final "/" when it lacks
// one. An empty directory gets "Unable to find path to Halvic database files."; one too long
// for the 260-character name buffers gets "Path to Halvic database files is too long:\n[ %s ]";
// both under the kind's caption with the error icon, and false (names unchanged).
// Needs no running engine.
bool UsePlanDatabaseDirectory(ProgramKind kind, std::string_view directory);

// Starts the engine (StartPlanEngine), takes the directory from ReadDatabaseDirectory,
// probes for the database and opens the lock file in the kind's mode. True when the lock file
// is held (the conversion run: when the probe succeeded; it holds no lock). For the updater kinds
// the engine marks every file set before its first change (SetMarkUpdates), so that a run
// cut short leaves files that refuse to open until rebuilt. On false the user has seen exactly one
// message and the engine is shut down (not started at all when InitISAM failed).
bool OpenPlanDatabase(ProgramKind kind);

// The same with the directory given by the caller instead of "HALVPATH" (the administrator's
// tool takes it from its command line). An empty directory is refused as a missing setting.
bool OpenPlanDatabase(ProgramKind kind, std::string_view directory);

// Closes the lock file and shuts the engine down. Harmless when nothing is open.
void ClosePlanDatabase();

// What CreatePlanDatabase did.
struct CreatedDatabase {
  int error = 0;                      // 0, or the engine's code (19: files already there)
  std::string failed_set;             // the file name of the set that failed, when one did
  std::vector<std::string> existing;  // with 19: every file of the database already there
  bool ok() const { return error == 0; }
};

// Creates the twelve file sets of a new, empty database under the file names the
// definitions hold now (the engine started, the directory put in front by the caller), and
// closes each again. Nothing is created when any of their files exists already (anything by
// that name counts, a folder or a dangling link included): error 19 with the list. The lock
// file comes last: until it exists no program can hold the database, so nobody works on a
// database that is only partly there. When a create fails, every file this call made is
// removed again, so a failed create leaves the folder as it was.
CreatedDatabase CreatePlanDatabase();

// The files of a file set: its data file, and its index file when it has indexes.
std::vector<std::string> FilesOfSet(const store::FileSetDefinition& set);

}  // namespace halv::plan
