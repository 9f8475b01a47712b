// Byte layout of data and index files: header fields, record placement, node layout.
// All integers little-endian unless noted; positions are 32-bit byte offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace halv::store::fmt {

// Every file begins with one header; an index file has one per member, back to back.
inline constexpr std::size_t kHeaderSize = 128;
inline constexpr std::uint16_t kVersion = 0x81;
// Node sizes are whole sectors (node sectors are given to the engine at start-up).
inline constexpr std::uint32_t kSectorSize = 128;
// Node sizes are kept in a 16-bit header field: 511 sectors (65408 bytes) at most.
inline constexpr int kMaxNodeSectors = static_cast<int>(0xFFFFu / kSectorSize);
// The node size of the index files this system creates (32 sectors).
inline constexpr std::uint32_t kDefaultNodeSize = 4096;

// A record position or a node link: a u32 byte offset. In a key with duplicates it is the
// key's last 4 bytes, big-endian, so that equal keys sort by position.
inline constexpr std::uint32_t kPositionSize = 4;

// Header fields every reader of these files relies on.
enum HeaderField : std::size_t {
  kPhysicalEnd = 0,      // u32: physical size - 1
  kDeletedHead = 4,      // u32: data file: head of the deleted-record chain
  kLogicalEnd = 8,       // u32: last byte in use
  kActiveCount = 24,     // u32: data file: live records
  kVersionField = 40,    // u16: 0x81
  kNodeSizeField = 42,   // u16: index file: node size; data file: 0
  kRecordLength = 44,    // u16
  kExtent = 46,          // u16: growth step
  kFileMode = 48,        // u16: mode bits at creation
  kUpdateFlag = 56,      // u8: 0 closed properly, 0xFF changed and open
  kKeyType = 57,         // u8
  kDuplicates = 58,      // u8
  kEmptyChar = 60,       // u8
  kFileType = 64,        // u16: 0 data, 1 index, 2 variable data
  kKeyLength = 66,       // u16
  kMemberCount = 68,     // u16: further indexes after the first
  kMemberNumber = 70,    // u16
  kHeaderPosition = 80,  // u32
  kContainer = 92,       // u16: 0 for an ordinary file
  kWriteCount = 108,     // u32: count of header writes
  kCloseTime = 112,      // u32: seconds since 1970 of the last proper close after a change
};

// Fields of our own in header bytes the shared layout leaves free (index files only).
enum OwnField : std::size_t {
  kFreeNodeHead = 12,  // u32, first header: head of the free-node chain, 0 = none
  kRootNode = 84,      // u32, every member header: root node of that member's tree, 0 = empty
  kMark = 116,         // 4 bytes "HVIX", first header: this engine's node layout
  kMarkVersion = 120,  // u16, first header: layout version
};
inline constexpr char kMarkBytes[4] = {'H', 'V', 'I', 'X'};
inline constexpr std::uint16_t kLayoutVersion = 1;

enum FileType : std::uint16_t { kFixedData = 0, kIndexFile = 1, kVariableData = 2 };

inline constexpr std::uint8_t kDeletedMark = 0xFF;
inline constexpr std::uint8_t kInternalMark = 0xFE;  // 0xFE 0xFE: engine-internal record
inline constexpr std::uint8_t kFlagOpenChanged = 0xFF;
// Byte of a deleted record where the position of the next deleted record begins (u32; 0 ends
// the chain).
inline constexpr std::size_t kDeletedLink = 1;
// The bytes that make a record a deleted one: the mark and the link.
inline constexpr std::size_t kDeletedPrefixSize = kDeletedLink + kPositionSize;

// Record kinds by their first bytes. A deleted record begins 0xFF (bytes 1-4: the next
// deleted position, kDeletedLink). An engine-internal record begins 0xFE 0xFE and carries the bytes
// it covers in bytes 2-5, so a record too short to hold that length is never one.
inline constexpr std::uint32_t kInternalRecordMinLength = 6;
inline bool isDeletedRecord(const std::uint8_t* rec) { return rec[0] == kDeletedMark; }
inline bool isInternalRecord(const std::uint8_t* rec, std::uint32_t record_length) {
  return record_length >= kInternalRecordMinLength && rec[0] == kInternalMark &&
         rec[1] == kInternalMark;
}
inline bool isLiveRecord(const std::uint8_t* rec, std::uint32_t record_length) {
  return !isDeletedRecord(rec) && !isInternalRecord(rec, record_length);
}

// Node header.
enum NodeField : std::size_t {
  kNodeNext = 0,     // u32: right neighbour on the same level, 0 = none
  kNodePrev = 4,     // u32: left neighbour; 0xFFFFFFFF marks a free node
  kNodeCount = 8,    // u16: keys in the node
  kNodeMember = 16,  // u8
  kNodeLeaf = 17,    // u8: 1 leaf, 0 inner
};
inline constexpr std::size_t kNodeHeaderSize = 18;  // slots follow it
inline constexpr std::uint32_t kFreeNodeMark = 0xFFFFFFFFu;

// Bytes of one node slot: (record position, key) in a leaf without duplicates, the key alone
// in a leaf with duplicates (its last 4 bytes are the position), (child, key) in an inner node.
inline constexpr std::uint32_t slotSize(std::uint32_t key_length, bool duplicates, bool leaf) {
  return leaf && duplicates ? key_length : key_length + kPositionSize;
}
// Slots that fit in one node.
inline constexpr std::uint32_t slotsPerNode(std::uint32_t node_size, std::uint32_t slot_size) {
  return static_cast<std::uint32_t>((node_size - kNodeHeaderSize) / slot_size);
}

// Positions are 32-bit: no byte of a file lies at or beyond 4 GiB.
inline constexpr std::uint64_t kAddressableBytes = std::uint64_t{1} << 32;

// Lock bytes lie far beyond the data.
inline constexpr std::uint64_t kHeaderLockOffset = 0xFFFBFFFFull;
inline constexpr std::uint64_t lockOffset(std::uint32_t number) {
  return kHeaderLockOffset - number;
}

// Records start at the first multiple of the record length not below the header.
inline constexpr std::uint32_t firstRecordPosition(std::uint32_t record_length) {
  return record_length * ((record_length + kHeaderSize - 1) / record_length);
}

// The member header of index `member` (0 for the first) within an index file.
inline constexpr std::uint32_t memberHeaderPosition(std::uint32_t member) {
  return static_cast<std::uint32_t>(member * kHeaderSize);
}

// Nodes start at the first multiple of the node size not below the member headers.
inline constexpr std::uint32_t firstNodePosition(std::uint32_t members_total,
                                                 std::uint32_t node_size) {
  std::uint32_t need = memberHeaderPosition(members_total);
  return ((need + node_size - 1) / node_size) * node_size;
}

inline std::uint16_t getU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t getU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void putU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void putU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
// The record-position suffix of a duplicates key is most significant byte first, so that
// equal values sort by position.
inline std::uint32_t getU32BE(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
inline void putU32BE(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// Bytes an engine-internal record covers, in whole records: the length in its bytes 2-5,
// at least one record. Readers in physical order step over it by this much (64-bit: a
// length near 4 GiB must carry the reader past the end, never wrap back onto the record).
inline std::uint64_t internalRecordSpan(const std::uint8_t* rec, std::uint32_t record_length) {
  std::uint64_t covers = getU32(rec + 2);
  if (covers < record_length) covers = record_length;
  return (covers + record_length - 1) / record_length * record_length;
}

}  // namespace halv::store::fmt
