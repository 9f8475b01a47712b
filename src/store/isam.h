// The keyed record store: fixed-length records in a ".dat" file, all B-tree indexes of the
// set in one ".idx" file beside it. One engine per process, driven from one thread.
// Every operation returns the engine's 16-bit error code (0 = success) unless noted.
#pragma once

#include <cstdint>
#include <string>

namespace halv::store {

// Error codes callers meet or show; messages print them as decimal numbers.
enum : int {
  kOk = 0,
  kDuplicateKey = 2,
  kBadFileCount = 11,
  kCannotOpen = 12,
  kBadHeader = 13,
  // The same number where a read or write of a data or index file failed (the operating
  // system refused it), as opposed to a header that was read and is not acceptable.
  kFileIoFailed = 13,
  kNotClosedProperly = 14,
  kFileExists = 19,
  kBadFileNumber = 22,
  kTooManyMembers = 23,
  kZeroRecordPosition = 28,
  kChainDamaged = 31,
  kNodeTooLarge = 40,
  kCannotUnlock = 41,
  kLocked = 42,
  kBadVersion = 43,
  kBadKeyLength = 45,
  kFileNumberInUse = 46,
  kWrongFileKind = 48,
  kBadKeyNumber = 80,
  // `InitISAM` could not get the memory for its file table (82) or its buffers (83).
  kNoMemoryForFileTable = 82,
  kNoMemoryForBuffers = 83,
  // The same number where `InitISAM` is given a node sector count it cannot use (not 1 to
  // 511: the node size, 128 bytes a sector, must fit its 16-bit header field).
  kBadNodeSectors = 83,
  kNoCurrentRecord = 100,
  kNoRecord = 101,
  // `InitISAM` asked for more files than file numbers can address (over 1024).
  kFileCountOverLimit = 104,
  kUndoFailed = 105,
  kTooManyIndexes = 107,
  kLockModeBusy = 112,
  kWrongPrefixKey = 118,
  kNoRecordBuffer = 120,
  kRecordKindMismatch = 122,
  kIndexCountMismatch = 124,
  kAlreadyStarted = 125,
  kRecordChanged = 160,
  // `InitISAM` asked for more files than callers may use (over 1021: the last three file
  // numbers below the limit are never handed out).
  kFileCountOverUsable = 182,
  kPrefixSetAlloc = 185,
  kUnknownSegmentMode = 446,
  kNotStarted = 464,
  kIndexDefinitionMismatch = 608,
  kRebuildRejected = 652,
  kLockRegionReached = 653,
  // Ours: the rebuild found a record length in the header that differs from the
  // definition; the set is left untouched (the programs cannot ask which to believe).
  kRecordLengthMismatch = 654,
  // Ours: a record that would read as deleted or engine-internal (first byte 0xFF, or the
  // two bytes 0xFE 0xFE) is refused rather than written.
  kInvalidRecord = 655,
  // Ours: an index node is not what it claims (logged to "ISAMSTAT.LOG" first).
  kIndexDamaged = 656,
};

// File mode bits.
enum : std::uint16_t { kModeExclusive = 0, kModeShared = 1, kModePermanent = 2 };

struct KeySegment {
  std::uint16_t offset = 0;
  std::uint16_t length = 0;
  std::uint16_t mode = 0;  // 0 = bytes as they are, 2 = a-z upper-cased
};

struct IndexDefinition {
  std::uint16_t key_length = 0;  // sum of the segments, plus 4 with duplicates
  std::uint8_t key_type = 0;     // 0 = fixed-length, uncompressed
  std::uint8_t duplicates = 0;   // 1 = duplicates allowed (4-byte position suffix)
  std::uint8_t null_key = 1;     // 1 = records whose segments are all `empty_char` get no entry
  std::uint8_t empty_char = 0;
  std::uint16_t segment_count = 0;      // 1 to 12
  const char* separate_file = nullptr;  // never used
  KeySegment segments[12] = {};
};

struct FileSetDefinition {
  char file_name[260] = {};  // path and name without extension
  std::int16_t data_file_number = 0;
  std::uint16_t record_length = 0;
  std::uint16_t data_extent = 0;
  std::uint16_t data_mode = 0;
  std::int16_t index_count = 0;
  std::uint16_t index_extent = 0;
  std::uint16_t index_mode = 0;
  IndexDefinition* indexes = nullptr;
  const char* first_field = nullptr;
  const char* last_field = nullptr;
  std::int16_t assigned_number = -1;
};

int InitISAM(int index_buffers, int files, int node_sectors);
int ShutISAM();
int OpenFileSet(FileSetDefinition& def);
int CloseFileSet(FileSetDefinition& def);
int CreateFileSet(FileSetDefinition& def);
int BuildSearchKey(int key_number, void* target);
int FindEqual(int key_number, const void* target, void* record);
int FindFirst(int number, void* record);
int FindLast(int number, void* record);
int FindNext(int number, void* record);
int FindPrevious(int number, void* record);
int SelectPrefixSet(int set_number);
int FirstInPrefixSet(int key_number, const void* target, void* record, int significant_length);
int NextInPrefixSet(int key_number, void* record);
int SetLockMode(int mode);
int InsertRecord(int data_file_number, const void* record);
int RewriteCurrent(int data_file_number, const void* record);
int DeleteCurrent(int data_file_number);
// The number of live records; 0 with file-level error 48 for an index number.
long ActiveRecordCount(int data_file_number);
int LastISAMError();

// Engine-wide error state besides LastISAMError.
int LastFileError();
int LastErrorFileNumber();

// Calls on the engine's data and index files that the system refused (a read or a write, a
// flush, a truncate) since `InitISAM`, in sets open now and closed since. A caller that sees
// the figure move during its work knows that some of it did not reach the files: a file
// that was being changed then is left flagged at its close (it opens with 14 until rebuilt).
unsigned long IoFailures();

// The position of the current record of a data file (0 = none).
std::uint32_t CurrentRecordPosition(int data_file_number);

// A writer that asks for it (the updater) has the update flag of every file set before its
// first change, so that a crash leaves files that refuse to open until they are rebuilt.
void SetMarkUpdates(bool on);

// Index damage. The status log gets one of a few fixed lines, most often "Invalid node
// control field..." for several different checks; the engine also keeps where it last met
// damage, so that a reader (the tests, `halvdb check`) can tell which check fired.
enum class DamageCheck {
  None,
  ZeroNode,             // a node at position 0 was asked for
  NodeOutsideFile,      // a position that is no node: misaligned, in the headers, past the end
  NodeCutShort,         // the file ends inside the node
  FreeChainNodeInUse,   // the free-node chain leads to a node not marked free
  BadNodeOnWayDown,     // a node met on the way down to a key fails its header check
  EmptyInnerOnWayDown,  // an inner node without keys on the way down to a key
  BadNodeAtEdge,        // a node met on the way to the first or last key fails its check
  EmptyInnerAtEdge,     // an inner node without keys on the way to the first or last key
  SideWalkTooLong,      // a walk along one level went on longer than a sound tree allows
  BadNeighbour,         // a leaf's neighbour link leads to a node that is no sane leaf
  NeighbourOutOfOrder,  // a leaf's neighbour does not continue the key order
  TooDeep,              // no leaf within the most levels a tree can have
  NoLeafForInsert,      // an insert found a tree without a leaf
  DeletedNodeOnInsert,  // an insert reached a node on the free-node chain
  DeletedNodeOnDelete,  // a key removal reached a node on the free-node chain
};

struct IndexDamage {
  DamageCheck check = DamageCheck::None;
  std::string file;        // the index file
  std::uint32_t node = 0;  // the node position the check looked at (0 when none)
  std::string operation;   // what the engine was doing: "key search", "key insert", ...
};

// The last index damage the engine's operations met since `InitISAM` (check None if none).
IndexDamage LastIndexDamage();
// A short name of the check ("neighbour leaf does not continue the key order").
const char* DamageCheckName(DamageCheck check);
// The status-log message the check writes ("Invalid node control field...").
std::string DamageLogMessage(const IndexDamage& damage);
// One line for people: the log message, then which check fired, where and during what.
std::string DescribeIndexDamage(const IndexDamage& damage);

// Rebuild (separate unit). The callback gets a running counter, an event (100 record scanned,
// 105 key loaded, 109 stage text) and, for 109, the stage text.
using RebuildCallback = void (*)(long counter, int event, const char* text, void* context);
int SetRebuildProgress(RebuildCallback callback, int step, void* context = nullptr);
int RebuildFileSet(FileSetDefinition& def);

}  // namespace halv::store
