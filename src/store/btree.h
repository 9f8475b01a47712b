// One index file holding the B-trees of all indexes of a file set, and the tree operations.
//
// Our node layout (the parts the shared format leaves open):
// - Leaves hold every key. Inner slots hold (child, lower bound): child i holds keys >= its
//   bound and below the bound of slot i+1; the bound of slot 0 is never compared (it acts
//   as minus infinity), so inserting a new smallest key never touches inner nodes.
// - A node that becomes empty is unlinked from its level, removed from its parent and put
//   on the free-node chain (first header, our field), so leaves are never empty except an
//   empty root. No merging of thin nodes: a later rebuild packs the tree again.
// - A split halves the node, except an append at the right edge of the tree, which leaves
//   the full node as it is and starts a new one (ascending loads then fill nodes).
// - Each member's root is in its own header (our field). Every change of the file bumps the
//   header write count; a process that caches nodes re-reads the first header before each
//   operation and drops its cache when the count moved, so it never works on stale nodes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "store/format.h"
#include "store/isam.h"

namespace halv::store {

class IndexFile {
 public:
  // Reads and writes through `handle`, which stays its owner's: the engine parks (closes)
  // and reopens the handle for want of file handles, and the index file sees the new one
  // without being told. The handle must be open whenever a member function is called.
  IndexFile(std::unique_ptr<platform::File>& handle, std::string name);

  // Reads and checks the header area: one member header per index, as many as the first
  // header announces; node sizes above `max_node_size` are refused (40). The caller compares
  // the member count with its definition.
  int load(std::uint32_t max_node_size);
  // Shared files: re-reads the first header and drops cached nodes only when another process
  // changed the file since (its write count, ends or free chain moved). Exclusive files are
  // nobody else's, so nothing is read. `force` reloads the header area and drops the cache
  // regardless (after the file was reopened).
  int refresh(bool force);
  int writeHeader();  // bumps the write count and writes every member header

  // `operation` names what the caller is doing ("key search", ...) for the damage record.
  int readNode(std::uint32_t pos, std::uint8_t** node, const char* operation);
  int writeNode(std::uint32_t pos);
  int allocNode(std::uint32_t* pos);
  int freeNode(std::uint32_t pos);

  std::uint8_t* header(int member) {
    return hdr_.data() + fmt::memberHeaderPosition(static_cast<std::uint32_t>(member));
  }
  std::uint32_t nodeSize() const { return node_size_; }
  std::uint32_t firstNode() const { return first_node_; }
  int members() const { return members_; }
  bool shared() const { return file_->share() == platform::Share::Shared; }
  const std::string& name() const { return name_; }
  // Records damage met by `check` at `node` during `operation`, writes the check's status-log
  // line (unless quiet) and drops the node cache; returns 656.
  int damage(DamageCheck check, std::uint32_t node, const char* operation);
  // The last damage this file met; check None when none.
  const IndexDamage& lastDamage() const { return last_damage_; }
  // A quiet file (the integrity check's) neither logs nor touches the engine's damage record.
  void setQuiet(bool quiet) { quiet_ = quiet; }

  // Writes the headers of a new, empty index file with one member per index of `def`.
  // `update_flag` is 0 for a file that is sound as it stands (a new set), 0xFF for one that
  // is still being filled (a rebuild), so that it refuses to open if the filling stops.
  static int writeNewHeaders(platform::File& f, const FileSetDefinition& def,
                             std::uint16_t node_size, std::uint8_t update_flag);

 private:
  std::unique_ptr<platform::File>& file_;
  std::string name_;
  std::vector<std::uint8_t> hdr_;
  std::uint32_t node_size_ = 0;
  std::uint32_t first_node_ = 0;
  int members_ = 0;
  bool quiet_ = false;
  IndexDamage last_damage_;
  // Cached nodes. Slots are node-size buffers in chunks that live as long as the file is
  // open; dropping the cache frees the slots for reuse, not the memory, so a node costs no
  // allocation once the pool has grown to the file's working set (a fresh heap page is a
  // page fault of its own). Slot pointers stay valid until the cache is dropped, which
  // happens only between operations (refresh) or on damage, so callers may hold several
  // nodes in one operation. `slot_of_` is indexed by node number (position / node size) and
  // holds the slot + 1, 0 when not cached: 4 bytes per node of the file, no hashing.
  std::uint8_t* slot(std::uint32_t index) {
    return chunks_[index / kSlotsPerChunk].get() + std::size_t{index % kSlotsPerChunk} * node_size_;
  }
  std::uint8_t* cached(std::uint32_t pos) {
    const std::uint32_t n = pos / node_size_;
    return n < slot_of_.size() && slot_of_[n] != 0 ? slot(slot_of_[n] - 1) : nullptr;
  }
  std::uint8_t* takeSlot(std::uint32_t pos);
  void forget(std::uint32_t pos) { slot_of_[pos / node_size_] = 0; }
  void dropCache();
  // 8 nodes of 4 KB: below the size from which malloc maps fresh pages for each block, so
  // the chunks of a file opened for one step reuse the heap that the last one freed.
  static constexpr std::uint32_t kSlotsPerChunk = 8;
  std::vector<std::uint32_t> slot_of_;
  std::vector<std::uint32_t> cached_nodes_;  // node number held by each slot in use
  std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
};

struct Hit {
  std::vector<std::uint8_t> key;
  std::uint32_t recpos = 0;
};

enum class Seek { GreaterOrEqual, Greater, Less };

class BTree {
 public:
  BTree(IndexFile& file, int member, std::uint16_t key_length, bool duplicates);

  int seek(const std::uint8_t* key, Seek how, Hit* out);
  int first(Hit* out);
  int last(Hit* out);
  // 2 when the key (without the position, in an index without duplicates) is present.
  int insert(const std::uint8_t* key, std::uint32_t recpos);
  // 101 when that key with that position is not there.
  int remove(const std::uint8_t* key, std::uint32_t recpos);

  std::uint16_t keyLength() const { return key_length_; }
  bool duplicates() const { return duplicates_; }
  int member() const { return member_; }
  std::uint32_t root();
  void setRoot(std::uint32_t pos);

  // Node geometry, also used by the rebuild's bulk load and the integrity check.
  std::uint32_t slotSize(bool leaf) const { return fmt::slotSize(key_length_, duplicates_, leaf); }
  std::uint32_t maxSlots(bool leaf) const {
    return fmt::slotsPerNode(file_.nodeSize(), slotSize(leaf));
  }
  const std::uint8_t* keyAt(const std::uint8_t* node, int i) const;
  std::uint32_t recposAt(const std::uint8_t* node, int i) const;
  std::uint32_t childAt(const std::uint8_t* node, int i) const;
  // Checks a node read for this tree: member, leaf flag, count, not free.
  bool nodeSane(const std::uint8_t* node) const;

 private:
  struct Step {
    std::uint32_t pos;
    int slot;
  };
  int descend(const std::uint8_t* key, std::vector<Step>* path, std::uint32_t* leaf,
              const char* op);
  int edge(bool rightmost, std::uint32_t* leaf, const char* op);
  int edgeHit(bool rightmost, Hit* out);
  int lowerBound(const std::uint8_t* node, const std::uint8_t* key, bool leaf) const;
  int upperBound(const std::uint8_t* node, const std::uint8_t* key, bool leaf) const;
  int insertInto(std::vector<Step>& path, std::size_t level, std::uint32_t pos, int at,
                 const std::uint8_t* slot);
  int removeSlot(std::vector<Step>& path, std::size_t level, std::uint32_t pos, int at);
  void fillHit(const std::uint8_t* node, int i, Hit* out) const;

  IndexFile& file_;
  int member_;
  std::uint16_t key_length_;
  bool duplicates_;
};

// Most levels a sane tree can have; deeper means a cycle or garbage.
inline constexpr int kMaxTreeDepth = 48;

}  // namespace halv::store
