/*
 * Keeps fixed-length keys in order in the node trees of one index file, which may hold several
 * trees, each with its root in a header of its own. load() must succeed before the trees are used;
 * searches go from the root down to a leaf and on along the leaf links, while inserts and removals
 * climb back up the recorded path. Nodes are changed in the cache and written one by one, but
 * roots, free-node chain and logical end change only in the header in memory until the caller
 * calls writeHeader().
 */
#include "store/btree.h"

#include <algorithm>
#include <cstring>

#include "store/engine.h"
#include "store/format.h"
#include "store/isam.h"
#include "store/statuslog.h"

namespace halv::store {
using namespace fmt;

namespace {
// Bound on cached nodes per index file (x node size bytes: 64 MB at 4 KB nodes); the cache is
// dropped between operations once it holds more, and its slots are reused from then on.
constexpr std::size_t kMaxCachedNodes = 16384;
// Steps along one level before a walk is taken for a cycle.
constexpr int kMaxSideSteps = 64;

// Shared by many checks, so this line alone does not tell which one failed; DescribeIndexDamage()
// adds the check's own name.
constexpr const char* kInvalidNode = "Invalid node control field...";

struct CheckText {
  const char* name;         // for people
  const char* log_message;  // the status-log line; nullptr: "No leaf node found during OP..."
};

// The final return catches a value that no case covers, so both callers get a usable name.
CheckText textOf(DamageCheck check) {
  switch (check) {
    case DamageCheck::None:
      return {"no damage", ""};
    case DamageCheck::ZeroNode:
      return {"node position 0 asked for", "Zero node request..."};
    case DamageCheck::NodeOutsideFile:
      return {"node position outside the file's nodes", kInvalidNode};
    case DamageCheck::NodeCutShort:
      return {"file ends inside the node", kInvalidNode};
    case DamageCheck::FreeChainNodeInUse:
      return {"free-node chain leads to a node in use", kInvalidNode};
    case DamageCheck::BadNodeOnWayDown:
      return {"bad node header (member, leaf flag, count or free mark) on the way down",
              kInvalidNode};
    case DamageCheck::EmptyInnerOnWayDown:
      return {"inner node without keys on the way down", kInvalidNode};
    case DamageCheck::BadNodeAtEdge:
      return {
          "bad node header (member, leaf flag, count or free mark) on the way to the first or last "
          "key",
          kInvalidNode};
    case DamageCheck::EmptyInnerAtEdge:
      return {"inner node without keys on the way to the first or last key", kInvalidNode};
    case DamageCheck::SideWalkTooLong:
      return {"walk along the leaves longer than a sound tree allows", kInvalidNode};
    case DamageCheck::BadNeighbour:
      return {"leaf neighbour link leads to no sane leaf", kInvalidNode};
    case DamageCheck::NeighbourOutOfOrder:
      return {"leaf neighbour does not continue the key order", kInvalidNode};
    case DamageCheck::TooDeep:
      return {"no leaf within the most levels a tree can have", nullptr};
    case DamageCheck::NoLeafForInsert:
      return {"tree without a leaf on insert", nullptr};
    case DamageCheck::DeletedNodeOnInsert:
      return {"insert reached a free node", "Unexpected deleted node during key insert in file..."};
    case DamageCheck::DeletedNodeOnDelete:
      return {"key removal reached a free node",
              "Unexpected deleted node during key delete in file..."};
  }
  return {"unknown check", kInvalidNode};
}

}  // namespace

const char* DamageCheckName(DamageCheck check) { return textOf(check).name; }

// TooDeep and NoLeafForInsert have no fixed line: with the operation "key insert" the result is
// "No leaf node found during key insert...".
std::string DamageLogMessage(const IndexDamage& damage) {
  const char* fixed = textOf(damage.check).log_message;
  return fixed ? std::string(fixed) : "No leaf node found during " + damage.operation + "...";
}

std::string DescribeIndexDamage(const IndexDamage& damage) {
  if (damage.check == DamageCheck::None) return DamageCheckName(damage.check);
  return DamageLogMessage(damage) + " (" + DamageCheckName(damage.check) + ": " + damage.file +
         ", node " + std::to_string(damage.node) + ", during " + damage.operation + ")";
}

// Holds a reference to the caller's handle, not the file itself, so that handle must outlive this
// object.
IndexFile::IndexFile(std::unique_ptr<platform::File>& handle, std::string name)
    : file_(handle), name_(std::move(name)) {}

// Records the finding and returns kIndexDamaged, so that callers can write `return damage(...)`.
// Quiet mode leaves out the log line and the notice but still sets last_damage_. Node pointers
// obtained earlier must not be used afterwards, because the cache is dropped.
int IndexFile::damage(DamageCheck check, std::uint32_t node, const char* operation) {
  last_damage_ = IndexDamage{check, name_, node, operation};
  if (!quiet_) {
    WriteStatusLog(DamageLogMessage(last_damage_), kIndexDamaged);
    detail::NoteIndexDamage(last_damage_);
  }
  dropCache();  // whatever we read may be the cause; read again next time
  return kIndexDamaged;
}

// Reads the header area in two steps: the first kHeaderSize bytes give the node size and member
// count, from which the length of the whole area follows. The object is fit for use only after
// kOk, as some fields are already set when a later check fails.
int IndexFile::load(std::uint32_t max_node_size) {
  std::uint8_t first[kHeaderSize];
  std::size_t got = 0;
  if (file_->read(0, first, kHeaderSize, &got) != platform::FileStatus::Ok) return kFileIoFailed;
  if (got != kHeaderSize) return kBadHeader;
  if (getU16(first + kVersionField) != kVersion) return kBadVersion;
  if (getU16(first + kFileType) != kIndexFile) return kBadHeader;
  if (std::memcmp(first + kMark, kMarkBytes, sizeof kMarkBytes) != 0 ||
      getU16(first + kMarkVersion) != kLayoutVersion) {
    if (!quiet_)
      WriteStatusLog("Index file not in this engine's node layout, rebuild the file set: " + name_,
                     kNotClosedProperly);
    return kNotClosedProperly;
  }
  std::uint32_t node_size = getU16(first + kNodeSizeField);
  if (node_size > max_node_size) return kNodeTooLarge;
  if (node_size < 2 * kSectorSize || node_size % kSectorSize != 0) return kBadHeader;
  std::uint32_t members = getU16(first + kMemberCount);
  if (members >= 32) return kTooManyMembers;
  if (node_size != node_size_) {
    dropCache();
    chunks_.clear();  // slots are sized, and nodes numbered, by the node size
    slot_of_.clear();
  }
  node_size_ = node_size;
  // The file stores the number of members less one: 2 stands for three members, and 31, the
  // largest value accepted, for 32.
  members_ = static_cast<int>(members) + 1;
  first_node_ = firstNodePosition(static_cast<std::uint32_t>(members_), node_size_);
  hdr_.assign(memberHeaderPosition(static_cast<std::uint32_t>(members_)), 0);
  if (file_->read(0, hdr_.data(), hdr_.size(), &got) != platform::FileStatus::Ok)
    return kFileIoFailed;
  if (got != hdr_.size()) return kBadHeader;
  if (hdr_[kUpdateFlag] != 0) return kNotClosedProperly;
  for (int k = 0; k < members_; ++k) {
    const std::uint8_t* h = header(k);
    if (getU16(h + kVersionField) != kVersion) return kBadVersion;
    if (getU16(h + kMemberNumber) != k) return kBadHeader;
    if (getU16(h + kKeyLength) >= 256) return kBadKeyLength;
  }
  // The logical end is the offset of the last byte in use, so the nodes must fill the space up to
  // it exactly. With 4096-byte nodes starting at 8192, 8191 means no nodes yet and 12287 means
  // one; 10000 is refused.
  std::uint32_t logical_end = getU32(hdr_.data() + kLogicalEnd);
  if (logical_end + 1 < first_node_ || (logical_end + 1 - first_node_) % node_size_ != 0)
    return kBadHeader;
  dropCache();
  return kOk;
}

// Clears only the table entries of nodes that are cached, not the whole table. The chunks stay
// allocated and are filled again from slot 0, so an older node pointer may soon show another
// node's bytes.
void IndexFile::dropCache() {
  for (std::uint32_t n : cached_nodes_) slot_of_[n] = 0;
  cached_nodes_.clear();
}

// Reserves a slot for the node at `pos` without filling it; the caller must read or zero it.
// slot_of_ holds the slot index plus one, 0 meaning not cached: with 4096-byte nodes, position
// 40960 placed in the third slot gives slot_of_[10] = 3. Chunks are added and never moved, so
// pointers to other nodes survive the growth.
std::uint8_t* IndexFile::takeSlot(std::uint32_t pos) {
  if (cached_nodes_.size() == chunks_.size() * kSlotsPerChunk)
    chunks_.push_back(
        std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t{kSlotsPerChunk} * node_size_));
  const std::uint32_t n = pos / node_size_;
  // At least doubling the table keeps rising positions from resizing it each time: node 100 in a
  // table of 100 entries makes it 200.
  if (n >= slot_of_.size()) slot_of_.resize(std::max<std::size_t>(n + 1, slot_of_.size() * 2), 0);
  const auto index = static_cast<std::uint32_t>(cached_nodes_.size());
  cached_nodes_.push_back(n);
  slot_of_[n] = index + 1;
  return slot(index);
}

// Call it between operations, while no node pointer is in use, since it may drop the cache. An
// unshared file relies on its header in memory unless `force` is set; a shared one keeps header
// and cache if nothing has moved on disk.
int IndexFile::refresh(bool force) {
  if (cached_nodes_.size() > kMaxCachedNodes) dropCache();
  if (!force && !shared()) return kOk;
  std::uint8_t first[kHeaderSize];
  std::size_t got = 0;
  if (file_->read(0, first, kHeaderSize, &got) != platform::FileStatus::Ok) return kFileIoFailed;
  if (got != kHeaderSize) return kBadHeader;
  // Write count, logical end and free chain move with every change another process makes.
  if (!force && std::memcmp(first, hdr_.data(), 16) == 0 &&
      std::memcmp(first + kWriteCount, hdr_.data() + kWriteCount, sizeof(std::uint32_t)) == 0)
    return kOk;
  // The new header is checked in a buffer of its own, so a failed read or check leaves the present
  // header and cache as they were.
  std::vector<std::uint8_t> fresh(hdr_.size());
  if (file_->read(0, fresh.data(), fresh.size(), &got) != platform::FileStatus::Ok)
    return kFileIoFailed;
  if (got != fresh.size()) return kBadHeader;
  std::uint32_t logical_end = getU32(fresh.data() + kLogicalEnd);
  if (getU16(fresh.data() + kVersionField) != kVersion || logical_end + 1 < first_node_ ||
      (logical_end + 1 - first_node_) % node_size_ != 0)
    return kBadHeader;
  hdr_.swap(fresh);
  dropCache();
  return kOk;
}

// Raises the write count so that refresh() in another process sees a change even if the logical
// end and free chain are the same, as after an insert into a node with room. All member headers go
// out in one write, and with them every root.
int IndexFile::writeHeader() {
  putU32(hdr_.data() + kWriteCount, getU32(hdr_.data() + kWriteCount) + 1);
  putU32(hdr_.data() + kPhysicalEnd, getU32(hdr_.data() + kLogicalEnd));
  if (file_->write(0, hdr_.data(), hdr_.size()) != platform::FileStatus::Ok) return kFileIoFailed;
  return kOk;
}

// Gives a pointer into the cache, good until the cache is dropped. Changes made through it reach
// the file only by writeNode(). Only position and length are checked here; whether the contents
// make sense is for nodeSane().
int IndexFile::readNode(std::uint32_t pos, std::uint8_t** node, const char* operation) {
  if (pos == 0) return damage(DamageCheck::ZeroNode, pos, operation);
  std::uint32_t logical_end = getU32(hdr_.data() + kLogicalEnd);
  // The whole node must lie within the logical end. With 4096-byte nodes and a logical end of
  // 12287, position 8192 passes, ending exactly there, and 12288 is refused.
  if (pos % node_size_ != 0 || pos < first_node_ ||
      static_cast<std::uint64_t>(pos) + node_size_ - 1 > logical_end)
    return damage(DamageCheck::NodeOutsideFile, pos, operation);
  if (std::uint8_t* hit = cached(pos)) {
    *node = hit;
    return kOk;
  }
  std::uint8_t* buf = takeSlot(pos);
  std::size_t got = 0;
  // A node enters the cache once per open (until the cache is dropped), so most nodes of a
  // large file are read once: a positional read until its page proves to be read again.
  platform::FileStatus st = file_->readScattered(pos, buf, node_size_, &got);
  if (st != platform::FileStatus::Ok || got != node_size_) {
    forget(pos);  // the slot stays taken until the cache is dropped; never read stale
    // A read the system refused says nothing about the tree: it is an error, not damage.
    if (st != platform::FileStatus::Ok) return kFileIoFailed;
    return damage(DamageCheck::NodeCutShort, pos, operation);
  }
  *node = buf;
  return kOk;
}

// Writes the cached copy, so the node must have been read or allocated since the cache was last
// dropped. Otherwise it returns kIndexDamaged without recording or logging anything.
int IndexFile::writeNode(std::uint32_t pos) {
  const std::uint8_t* node = cached(pos);
  if (!node) return kIndexDamaged;
  if (file_->write(pos, node, node_size_) != platform::FileStatus::Ok) return kFileIoFailed;
  return kOk;
}

// Reuses the head of the free chain if there is one, else extends the logical end by one node.
// Either way the node comes back zeroed in the cache only; the caller fills it in and writes it.
int IndexFile::allocNode(std::uint32_t* pos) {
  std::uint8_t* h = hdr_.data();
  std::uint32_t head = getU32(h + kFreeNodeHead);
  if (head != 0) {
    std::uint8_t* node = nullptr;
    int rc = readNode(head, &node, "node allocation");
    if (rc) return rc;
    // A chain entry without the free mark may belong to a tree, and handing it out would wipe live
    // keys.
    if (getU32(node + kNodePrev) != kFreeNodeMark)
      return damage(DamageCheck::FreeChainNodeInUse, head, "node allocation");
    // The link to the next free node has to be saved before the node is cleared.
    putU32(h + kFreeNodeHead, getU32(node + kNodeNext));
    std::memset(node, 0, node_size_);
    *pos = head;
    return kOk;
  }
  std::uint64_t next = static_cast<std::uint64_t>(getU32(h + kLogicalEnd)) + 1;
  std::uint64_t last_byte = next + node_size_ - 1;
  // The file may not grow into the offsets used for locks: the new node's last byte must stay
  // below the lock offset for its own node number.
  if (last_byte >= lockOffset(static_cast<std::uint32_t>(next / node_size_)))
    return kLockRegionReached;
  putU32(h + kLogicalEnd, static_cast<std::uint32_t>(last_byte));
  *pos = static_cast<std::uint32_t>(next);
  std::memset(takeSlot(*pos), 0, node_size_);  // takes over the node's entry if it had one
  return kOk;
}

// Puts the node at the head of the free chain, so the last one freed is the first reused. With
// 8192 at the head, freeing 20480 stores 8192 as its next link and makes 20480 the head.
int IndexFile::freeNode(std::uint32_t pos) {
  std::uint8_t* node = nullptr;
  int rc = readNode(pos, &node, "node release");
  if (rc) return rc;
  std::memset(node, 0, node_size_);
  putU32(node + kNodePrev, kFreeNodeMark);
  putU32(node + kNodeNext, getU32(hdr_.data() + kFreeNodeHead));
  putU32(hdr_.data() + kFreeNodeHead, pos);
  return writeNode(pos);
}

// Writes everything before the first node. Roots and free chain stay zero, which means empty trees
// and no free nodes, and both ends lie just before the first node, so the first allocNode()
// returns exactly that position.
int IndexFile::writeNewHeaders(platform::File& f, const FileSetDefinition& def,
                               std::uint16_t node_size, std::uint8_t update_flag) {
  auto total = static_cast<std::uint32_t>(def.index_count);
  std::uint32_t first_node = firstNodePosition(total, node_size);
  std::vector<std::uint8_t> buf(first_node, 0);
  for (std::uint32_t k = 0; k < total; ++k) {
    const IndexDefinition& d = def.indexes[k];
    std::uint8_t* h = buf.data() + memberHeaderPosition(k);
    putU16(h + kVersionField, kVersion);
    putU16(h + kNodeSizeField, node_size);
    putU16(h + kExtent, def.index_extent);
    putU16(h + kFileMode, def.index_mode);
    h[kKeyType] = d.key_type;
    h[kDuplicates] = d.duplicates;
    h[kEmptyChar] = d.empty_char;
    putU16(h + kFileType, kIndexFile);
    putU16(h + kKeyLength, d.key_length);
    putU16(h + kMemberCount, static_cast<std::uint16_t>(total - 1));
    putU16(h + kMemberNumber, static_cast<std::uint16_t>(k));
    putU32(h + kHeaderPosition, memberHeaderPosition(k));
  }
  // From here on the fields describe the file as a whole and are set in the first member's header
  // only, where load() looks for them.
  buf[kUpdateFlag] = update_flag;
  putU32(buf.data() + kPhysicalEnd, first_node - 1);
  putU32(buf.data() + kLogicalEnd, first_node - 1);
  std::memcpy(buf.data() + kMark, kMarkBytes, sizeof kMarkBytes);
  putU16(buf.data() + kMarkVersion, kLayoutVersion);
  return f.write(0, buf.data(), buf.size()) == platform::FileStatus::Ok ? kOk : kFileIoFailed;
}

// ---------------------------------------------------------------------------------------------

BTree::BTree(IndexFile& file, int member, std::uint16_t key_length, bool duplicates)
    : file_(file), member_(member), key_length_(key_length), duplicates_(duplicates) {}

// 0 means an empty tree. The root is looked up in the header each time, so a header taken over by
// refresh() counts at once.
std::uint32_t BTree::root() { return getU32(file_.header(member_) + kRootNode); }
void BTree::setRoot(std::uint32_t pos) { putU32(file_.header(member_) + kRootNode, pos); }

// Most slots start with a position, of the record or the child, and the key follows it. In a leaf
// of a tree with duplicates the key itself ends in the record position, so it starts at the slot.
const std::uint8_t* BTree::keyAt(const std::uint8_t* node, int i) const {
  bool leaf = node[kNodeLeaf] == 1;
  const std::uint8_t* slot = node + kNodeHeaderSize + static_cast<std::size_t>(i) * slotSize(leaf);
  return leaf && duplicates_ ? slot : slot + kPositionSize;
}

// For leaf slots only. Inside a key the position is stored high byte first, so that memcmp sorts
// equal values by record: 255 comes before 256, which low byte first would reverse.
std::uint32_t BTree::recposAt(const std::uint8_t* node, int i) const {
  const std::uint8_t* slot = node + kNodeHeaderSize + static_cast<std::size_t>(i) * slotSize(true);
  return duplicates_ ? getU32BE(slot + key_length_ - kPositionSize) : getU32(slot);
}

std::uint32_t BTree::childAt(const std::uint8_t* node, int i) const {
  return getU32(node + kNodeHeaderSize + static_cast<std::size_t>(i) * slotSize(false));
}

// Must pass before the slots are read, as the count bounds the searches within the node. The free
// mark needs its own test: the rest of a freed node's header is zero, apart from its next link,
// and would pass for an empty inner node of member 0.
bool BTree::nodeSane(const std::uint8_t* node) const {
  if (node[kNodeMember] != member_ || node[kNodeLeaf] > 1) return false;
  if (getU32(node + kNodePrev) == kFreeNodeMark) return false;
  return getU16(node + kNodeCount) <= maxSlots(node[kNodeLeaf] == 1);
}

// Index of the first key not less than `key`, or the count if there is none. An inner node is
// searched from slot 1, because slot 0 takes whatever lies below the second bound.
int BTree::lowerBound(const std::uint8_t* node, const std::uint8_t* key, bool leaf) const {
  int lo = leaf ? 0 : 1, hi = getU16(node + kNodeCount);
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (std::memcmp(keyAt(node, mid), key, key_length_) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Index of the first key greater than `key`. Among the leaf keys 10, 20 and 30, 20 gives 2 here
// and 1 in lowerBound(); 35 gives 3 in both.
int BTree::upperBound(const std::uint8_t* node, const std::uint8_t* key, bool leaf) const {
  int lo = leaf ? 0 : 1, hi = getU16(node + kNodeCount);
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (std::memcmp(keyAt(node, mid), key, key_length_) <= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Finds the one leaf where `key` is or would be; the leaf may be empty or lack the key. If `path`
// is given, it receives each inner node with the slot taken, root first, for insertInto() and
// removeSlot() to climb back.
int BTree::descend(const std::uint8_t* key, std::vector<Step>* path, std::uint32_t* leaf,
                   const char* op) {
  std::uint32_t pos = root();
  if (pos == 0) return kNoRecord;
  for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
    std::uint8_t* node = nullptr;
    int rc = file_.readNode(pos, &node, op);
    if (rc) return rc;
    if (!nodeSane(node)) return file_.damage(DamageCheck::BadNodeOnWayDown, pos, op);
    if (node[kNodeLeaf] == 1) {
      *leaf = pos;
      return kOk;
    }
    int count = getU16(node + kNodeCount);
    if (count == 0) return file_.damage(DamageCheck::EmptyInnerOnWayDown, pos, op);
    // The last child whose bound is not above the key: with bounds 0, 40 and 70, key 55 takes slot
    // 1, 70 takes slot 2 and 5 takes slot 0.
    int i = upperBound(node, key, false) - 1;
    if (i < 0) i = 0;
    if (path) path->push_back({pos, i});
    pos = childAt(node, i);
  }
  // The limit on depth also ends a descent whose child links run in a circle.
  return file_.damage(DamageCheck::TooDeep, pos, op);
}

int BTree::edge(bool rightmost, std::uint32_t* leaf, const char* op) {
  std::uint32_t pos = root();
  if (pos == 0) return kNoRecord;
  for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
    std::uint8_t* node = nullptr;
    int rc = file_.readNode(pos, &node, op);
    if (rc) return rc;
    if (!nodeSane(node)) return file_.damage(DamageCheck::BadNodeAtEdge, pos, op);
    int count = getU16(node + kNodeCount);
    if (node[kNodeLeaf] == 1) {
      *leaf = pos;
      // removeSlot() leaves a root leaf in place when its last key goes, so an empty leaf here
      // counts as an empty tree, not as damage.
      return count == 0 ? kNoRecord : kOk;
    }
    if (count == 0) return file_.damage(DamageCheck::EmptyInnerAtEdge, pos, op);
    pos = childAt(node, rightmost ? count - 1 : 0);
  }
  return file_.damage(DamageCheck::TooDeep, pos, op);
}

// Copies the key out of the cache, so the hit stays good after the node's slot is reused.
void BTree::fillHit(const std::uint8_t* node, int i, Hit* out) const {
  const std::uint8_t* k = keyAt(node, i);
  out->key.assign(k, k + key_length_);
  out->recpos = recposAt(node, i);
}

// With the leaf keys 10, 20 and 30 and the key 20, Less finds 10, GreaterOrEqual finds 20 and
// Greater finds 30.
int BTree::seek(const std::uint8_t* key, Seek how, Hit* out) {
  const char* op = "key search";
  std::uint32_t pos = 0;
  int rc = descend(key, nullptr, &pos, op);
  if (rc) return rc;
  std::uint8_t* node = nullptr;
  if ((rc = file_.readNode(pos, &node, op))) return rc;
  int i = how == Seek::Greater ? upperBound(node, key, true) : lowerBound(node, key, true);
  if (how == Seek::Less) --i;
  // An index of -1 or equal to the count means the answer lies in the neighbouring leaf. Greater
  // than 20 in a leaf of 10 and 20 gives 2, so the walk goes on to slot 0 of the next leaf. An
  // empty leaf leaves the index out of range again, and the walk continues the same way.
  for (int steps = 0;; ++steps) {
    int count = getU16(node + kNodeCount);
    if (i >= 0 && i < count) break;
    if (steps >= kMaxSideSteps) return file_.damage(DamageCheck::SideWalkTooLong, pos, op);
    std::uint32_t side = getU32(node + (i < 0 ? kNodePrev : kNodeNext));
    // No leaf on that side: the key searched from is beyond the first or last one.
    if (side == 0) return kNoRecord;
    if ((rc = file_.readNode(side, &node, op))) return rc;
    pos = side;
    if (!nodeSane(node) || node[kNodeLeaf] != 1)
      return file_.damage(DamageCheck::BadNeighbour, pos, op);
    i = i < 0 ? getU16(node + kNodeCount) - 1 : 0;
    // A neighbour must continue the order; one that does not (a link pointing back) would
    // make a caller's FindNext loop run for ever.
    if (i >= 0 && i < getU16(node + kNodeCount)) {
      int cmp = std::memcmp(keyAt(node, i), key, key_length_);
      if ((how == Seek::Less && cmp >= 0) || (how == Seek::Greater && cmp <= 0) ||
          (how == Seek::GreaterOrEqual && cmp < 0))
        return file_.damage(DamageCheck::NeighbourOutOfOrder, pos, op);
    }
  }
  fillHit(node, i, out);
  return kOk;
}

int BTree::edgeHit(bool rightmost, Hit* out) {
  const char* op = rightmost ? "last-key search" : "first-key search";
  std::uint32_t pos = 0;
  int rc = edge(rightmost, &pos, op);
  if (rc) return rc;
  std::uint8_t* node = nullptr;
  if ((rc = file_.readNode(pos, &node, op))) return rc;
  // edge() has returned kOk, so the leaf holds at least one key and the index is valid.
  fillHit(node, rightmost ? getU16(node + kNodeCount) - 1 : 0, out);
  return kOk;
}

int BTree::first(Hit* out) { return edgeHit(false, out); }
int BTree::last(Hit* out) { return edgeHit(true, out); }

// In a tree with duplicates the key must already end in the record position, since only the key is
// stored there and `recpos` is not added. Keys are compared in full, so kDuplicateKey then means
// the same value for the same record.
int BTree::insert(const std::uint8_t* key, std::uint32_t recpos) {
  if (recpos == 0) return kZeroRecordPosition;
  int rc;
  // The first key needs a leaf to go into. The zeroed node already has no keys and no neighbours,
  // so only its member and leaf flag are set.
  if (root() == 0) {
    std::uint32_t pos = 0;
    if ((rc = file_.allocNode(&pos))) return rc;
    std::uint8_t* node = nullptr;
    if ((rc = file_.readNode(pos, &node, "key insert"))) return rc;
    node[kNodeMember] = static_cast<std::uint8_t>(member_);
    node[kNodeLeaf] = 1;
    if ((rc = file_.writeNode(pos))) return rc;
    setRoot(pos);
  }
  std::vector<Step> path;
  std::uint32_t leaf = 0;
  if ((rc = descend(key, &path, &leaf, "key insert"))) {
    if (rc == kNoRecord) return file_.damage(DamageCheck::NoLeafForInsert, root(), "key insert");
    return rc;
  }
  std::uint8_t* node = nullptr;
  if ((rc = file_.readNode(leaf, &node, "key insert"))) return rc;
  int i = lowerBound(node, key, true);
  if (i < getU16(node + kNodeCount) && std::memcmp(keyAt(node, i), key, key_length_) == 0)
    return kDuplicateKey;
  std::vector<std::uint8_t> slot(slotSize(true));
  if (duplicates_) {
    std::memcpy(slot.data(), key, key_length_);
  } else {
    putU32(slot.data(), recpos);
    std::memcpy(slot.data() + kPositionSize, key, key_length_);
  }
  return insertInto(path, path.size(), leaf, i, slot.data());
}

// Puts `slot` at index `at` of the node at `pos`. `level` is the number of path entries above that
// node, so 0 means the root. A full node is split, and the call repeats one level up with a slot
// for the new node.
int BTree::insertInto(std::vector<Step>& path, std::size_t level, std::uint32_t pos, int at,
                      const std::uint8_t* slot) {
  std::uint8_t* node = nullptr;
  int rc = file_.readNode(pos, &node, "key insert");
  if (rc) return rc;
  if (getU32(node + kNodePrev) == kFreeNodeMark)
    return file_.damage(DamageCheck::DeletedNodeOnInsert, pos, "key insert");
  bool leaf = node[kNodeLeaf] == 1;
  std::uint32_t ss = slotSize(leaf);
  int count = getU16(node + kNodeCount);
  std::uint8_t* slots = node + kNodeHeaderSize;
  if (static_cast<std::uint32_t>(count) < maxSlots(leaf)) {
    std::memmove(slots + (at + 1) * ss, slots + at * ss, static_cast<std::size_t>(count - at) * ss);
    std::memcpy(slots + at * ss, slot, ss);
    putU16(node + kNodeCount, static_cast<std::uint16_t>(count + 1));
    return file_.writeNode(pos);
  }

  // Split: lay out the count+1 slots, keep the left part here, move the rest to a new node.
  int total = count + 1;
  std::vector<std::uint8_t> all(static_cast<std::size_t>(total) * ss);
  std::memcpy(all.data(), slots, static_cast<std::size_t>(at) * ss);
  std::memcpy(all.data() + at * ss, slot, ss);
  std::memcpy(all.data() + (at + 1) * ss, slots + at * ss,
              static_cast<std::size_t>(count - at) * ss);
  std::uint32_t old_next = getU32(node + kNodeNext);
  // A split normally halves the node: 100 slots and a new one make 101, of which 50 stay and 51
  // move. A slot added at the very end of a level leaves all 100 and moves only itself, so keys
  // arriving in rising order fill their nodes instead of leaving them half empty.
  int keep = (at == count && old_next == 0) ? count : total / 2;

  std::uint32_t right_pos = 0;
  if ((rc = file_.allocNode(&right_pos))) return rc;
  std::uint8_t* right = nullptr;
  // This finds the zeroed node in the cache, where allocNode() has just put it.
  if ((rc = file_.readNode(right_pos, &right, "key insert"))) return rc;
  // `node` stays valid: cached nodes live in stable storage until the next operation.
  right[kNodeMember] = static_cast<std::uint8_t>(member_);
  right[kNodeLeaf] = leaf ? 1 : 0;
  putU16(right + kNodeCount, static_cast<std::uint16_t>(total - keep));
  std::memcpy(right + kNodeHeaderSize, all.data() + keep * ss,
              static_cast<std::size_t>(total - keep) * ss);
  putU32(right + kNodeNext, old_next);
  putU32(right + kNodePrev, pos);
  std::memcpy(slots, all.data(), static_cast<std::size_t>(keep) * ss);
  // Clears the slots that moved away, so no stale copies of them are written back.
  std::memset(slots + keep * ss, 0, file_.nodeSize() - kNodeHeaderSize - keep * ss);
  putU16(node + kNodeCount, static_cast<std::uint16_t>(keep));
  putU32(node + kNodeNext, right_pos);
  if (old_next != 0) {
    std::uint8_t* next = nullptr;
    if ((rc = file_.readNode(old_next, &next, "key insert"))) return rc;
    putU32(next + kNodePrev, right_pos);
    if ((rc = file_.writeNode(old_next))) return rc;
  }
  // The new node is written before the one whose next link leads to it.
  if ((rc = file_.writeNode(right_pos))) return rc;
  if ((rc = file_.writeNode(pos))) return rc;

  // The parent gets the new node's position with its first key as lower bound. The key stays in
  // the new node as well, so a split removes nothing from a leaf.
  std::vector<std::uint8_t> up(slotSize(false));
  putU32(up.data(), right_pos);
  std::memcpy(up.data() + kPositionSize, keyAt(right, 0), key_length_);
  // The root was split: it keeps its position as the left child, and a new root above it takes
  // both halves. The tree gains a level only here, which keeps all leaves at the same depth.
  if (level == 0) {
    std::uint32_t root_pos = 0;
    if ((rc = file_.allocNode(&root_pos))) return rc;
    std::uint8_t* r = nullptr;
    if ((rc = file_.readNode(root_pos, &r, "key insert"))) return rc;
    r[kNodeMember] = static_cast<std::uint8_t>(member_);
    r[kNodeLeaf] = 0;
    putU16(r + kNodeCount, 2);
    std::uint32_t iss = slotSize(false);
    putU32(r + kNodeHeaderSize, pos);  // bound of the leftmost child: all zero bytes
    std::memcpy(r + kNodeHeaderSize + iss, up.data(), iss);
    if ((rc = file_.writeNode(root_pos))) return rc;
    setRoot(root_pos);
    return kOk;
  }
  // The new node covers the upper part of its left sibling's range, so its slot goes directly
  // after that sibling's.
  const Step& parent = path[level - 1];
  return insertInto(path, level - 1, parent.pos, parent.slot + 1, up.data());
}

// Removes the key only if it is stored for this very record; otherwise it returns kNoRecord and
// changes nothing.
int BTree::remove(const std::uint8_t* key, std::uint32_t recpos) {
  std::vector<Step> path;
  std::uint32_t leaf = 0;
  int rc = descend(key, &path, &leaf, "key delete");
  if (rc) return rc;
  std::uint8_t* node = nullptr;
  if ((rc = file_.readNode(leaf, &node, "key delete"))) return rc;
  int i = lowerBound(node, key, true);
  if (i >= getU16(node + kNodeCount) || std::memcmp(keyAt(node, i), key, key_length_) != 0 ||
      recposAt(node, i) != recpos)
    return kNoRecord;
  return removeSlot(path, path.size(), leaf, i);
}

// Takes slot `at` out of the node at `pos`, with `level` counted as in insertInto(). Nodes are not
// merged when they run low; one below the root leaves the tree only once it is empty, and then its
// slot in the parent goes the same way.
int BTree::removeSlot(std::vector<Step>& path, std::size_t level, std::uint32_t pos, int at) {
  std::uint8_t* node = nullptr;
  int rc = file_.readNode(pos, &node, "key delete");
  if (rc) return rc;
  if (getU32(node + kNodePrev) == kFreeNodeMark)
    return file_.damage(DamageCheck::DeletedNodeOnDelete, pos, "key delete");
  bool leaf = node[kNodeLeaf] == 1;
  std::uint32_t ss = slotSize(leaf);
  int count = getU16(node + kNodeCount);
  std::uint8_t* slots = node + kNodeHeaderSize;
  // Inner slot keys are exact lower bounds of their child's range. A removed child's range
  // goes to its left sibling, or, for slot 0, to the right one, which takes over its bound.
  std::vector<std::uint8_t> bound;
  // With bounds 40, 55 and 70, removing slot 0 moves the child of 55 into its place under bound
  // 40, so keys from 40 to 54 now lead there.
  if (!leaf && at == 0) bound.assign(slots + kPositionSize, slots + kPositionSize + key_length_);
  std::memmove(slots + at * ss, slots + (at + 1) * ss,
               static_cast<std::size_t>(count - at - 1) * ss);
  std::memset(slots + (count - 1) * ss, 0, ss);
  --count;
  putU16(node + kNodeCount, static_cast<std::uint16_t>(count));
  if (!bound.empty() && count > 0) std::memcpy(slots + kPositionSize, bound.data(), key_length_);

  if (level == 0) {
    if (leaf || count > 1) return file_.writeNode(pos);
    // An inner root with one child (or none) gives way to that child.
    std::uint32_t child = count == 1 ? childAt(node, 0) : 0;
    // The tree loses one level. A child that has only one slot itself stays as the root until a
    // later removal; if its last slot goes then, the root becomes 0 and the tree is empty.
    setRoot(child);
    return file_.freeNode(pos);
  }
  // The parent's bound needs no change even if the first key went: a leaf of 40 and 45 under bound
  // 40 keeps it when only 45 is left.
  if (count > 0) return file_.writeNode(pos);

  // The node is empty: unlink it from its level, free it, and drop it from its parent.
  std::uint32_t prev = getU32(node + kNodePrev), next = getU32(node + kNodeNext);
  if (prev != 0) {
    std::uint8_t* p = nullptr;
    if ((rc = file_.readNode(prev, &p, "key delete"))) return rc;
    putU32(p + kNodeNext, next);
    if ((rc = file_.writeNode(prev))) return rc;
  }
  if (next != 0) {
    std::uint8_t* n = nullptr;
    if ((rc = file_.readNode(next, &n, "key delete"))) return rc;
    putU32(n + kNodePrev, prev);
    if ((rc = file_.writeNode(next))) return rc;
  }
  // freeNode() wipes the links to both neighbours, so these had to be read and joined to each
  // other first.
  if ((rc = file_.freeNode(pos))) return rc;
  const Step& parent = path[level - 1];
  return removeSlot(path, level - 1, parent.pos, parent.slot);
}

}  // namespace halv::store
