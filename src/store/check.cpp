/*
 * Compares a file set's data file with its index file and collects every inconsistency as text
 * instead of stopping at the first. The data pass runs first: it scans the records, follows the
 * deleted chain and keeps a copy of each live record. The index pass relies on those copies: each
 * tree is walked level by level, its leaf entries are compared with the keys rebuilt from the
 * records, and it is then read again through the engine's own seek calls. A set of visited node
 * positions spans all the trees, so that shared nodes, free nodes and unreachable nodes can be
 * told apart at the end.
 */
#include "store/check.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "platform/file.h"
#include "platform/paths.h"
#include "store/btree.h"
#include "store/engine.h"
#include "store/format.h"

namespace halv::store {
using namespace fmt;
using platform::File;
using platform::FileStatus;

namespace {

// The longest result is 0x plus eight digits and the terminator, 11 bytes, so the buffer cannot
// overflow.
std::string hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

// One leaf slot, copied out of its node so that it outlives the node cache.
struct Entry {
  std::vector<std::uint8_t> key;
  std::uint32_t recpos;
};

// Good for one run: live_ is filled by checkData and read by the index checks, and is never
// cleared. Both references must outlive the object.
class Checker {
 public:
  Checker(const FileSetDefinition& def, CheckResult& out) : def_(def), out_(out) {}

  void run() {
    std::string dat_path = platform::resolveExistingPath(std::string(def_.file_name) + ".dat");
    std::unique_ptr<File> dat;
    if (File::open(dat_path, platform::Create::OpenExisting, platform::Share::Shared, dat) !=
        FileStatus::Ok) {
      problem(dat_path + ": cannot be opened");
      return;
    }
    // False means that the scan was not reached and live_ is empty; comparing the indexes then
    // would report every key as pointing to no live record. Problems that leave the scan possible
    // still return true, so the indexes are checked as well.
    if (!checkData(*dat, dat_path)) return;
    if (def_.index_count > 0) checkIndexes();
  }

 private:
  void problem(const std::string& text) { out_.problems.push_back(text); }

  // Checks the header, then the records, then the deleted chain. Only a finding that makes record
  // positions meaningless returns false; the others are noted and the scan goes on.
  bool checkData(File& dat, const std::string& name) {
    std::uint8_t h[kHeaderSize];
    std::size_t got = 0;
    if (dat.read(0, h, kHeaderSize, &got) != FileStatus::Ok || got != kHeaderSize) {
      problem(name + ": header is short");
      return false;
    }
    if (getU16(h + kVersionField) != kVersion) {
      problem(name + ": format version " + hex(getU16(h + kVersionField)));
      return false;
    }
    if (getU16(h + kFileType) != kFixedData) problem(name + ": not a fixed-length data file");
    len_ = getU16(h + kRecordLength);
    if (len_ != def_.record_length) {
      problem(name + ": record length " + std::to_string(len_) + ", definition says " +
              std::to_string(def_.record_length));
      return false;
    }
    if (h[kUpdateFlag] != 0) problem(name + ": update flag set (not closed properly)");
    first_ = firstRecordPosition(len_);
    std::uint32_t logical_end = getU32(h + kLogicalEnd);
    std::uint64_t size = 0;
    dat.size(&size);
    // The logical end is the offset of the last byte in use, so an empty file has first_ - 1 here
    // and passes. The 1ull widens the sum to 64 bits; in 32 bits a logical end of 0xFFFFFFFF would
    // wrap to 0.
    if (logical_end + 1ull < first_) {
      problem(name + ": logical end " + std::to_string(logical_end) + " before the first record");
      return false;
    }
    // With 100-byte records and two of them, the logical end is first_ + 199, and (199 + 1) % 100
    // is 0. An end at first_ + 149 leaves 50 and is reported.
    if ((logical_end + 1ull - first_) % len_ != 0) problem(name + ": logical end inside a record");
    if (size < logical_end + 1ull) problem(name + ": file shorter than its logical end");
    // Exclusive end of the scan, cut to the real size so that a truncated file is checked as far
    // as it goes.
    std::uint64_t end = std::min<std::uint64_t>(logical_end + 1ull, size);

    std::set<std::uint32_t> deleted;
    std::vector<std::uint8_t> rec(len_);
    for (std::uint64_t pos = first_; pos + len_ <= end;) {
      if (dat.read(pos, rec.data(), len_, &got) != FileStatus::Ok || got != len_) break;
      auto p = static_cast<std::uint32_t>(pos);
      if (isInternalRecord(rec.data(), len_)) {
        pos += internalRecordSpan(rec.data(), len_);  // as the engine's readers step over it
        continue;
      }
      // Each slot lands in exactly one of the two sets. The whole record is kept, not only its
      // position, because compareEntries builds the keys of every index from it.
      if (isDeletedRecord(rec.data()))
        deleted.insert(p);
      else
        live_[p] = rec;
      pos += len_;
    }
    out_.live_records = static_cast<long>(live_.size());
    out_.deleted_records = static_cast<long>(deleted.size());
    if (getU32(h + kActiveCount) != live_.size())
      problem(name + ": header counts " + std::to_string(getU32(h + kActiveCount)) +
              " records, file holds " + std::to_string(live_.size()));

    std::set<std::uint32_t> chain;
    std::uint32_t at = getU32(h + kDeletedHead);
    // Position 0 ends the chain. The range and alignment test comes before the read, so a stray
    // link is never followed, and the insert into chain makes a circle end the loop.
    while (at != 0) {
      if (at < first_ || (at - first_) % len_ != 0 || static_cast<std::uint64_t>(at) + len_ > end) {
        problem(name + ": deleted chain points outside the records at " + std::to_string(at));
        break;
      }
      if (!chain.insert(at).second) {
        problem(name + ": deleted chain runs in a circle at " + std::to_string(at));
        break;
      }
      if (!deleted.count(at)) {
        problem(name + ": deleted chain reaches a live record at " + std::to_string(at));
        break;
      }
      std::uint8_t prefix[kDeletedPrefixSize];
      dat.read(at, prefix, sizeof prefix, &got);
      at = getU32(prefix + kDeletedLink);
    }
    // When the loop above stopped early, the deleted records behind the break are reported here
    // too, so one bad link can produce many lines.
    for (std::uint32_t p : deleted)
      if (!chain.count(p))
        problem(name + ": deleted record at " + std::to_string(p) + " is not in the chain");
    return true;
  }

  void checkIndexes() {
    std::string name = platform::resolveExistingPath(std::string(def_.file_name) + ".idx");
    std::unique_ptr<File> f;
    if (File::open(name, platform::Create::OpenExisting, platform::Share::Shared, f) !=
        FileStatus::Ok) {
      problem(name + ": cannot be opened");
      return;
    }
    IndexFile idx(f, name);
    idx.setQuiet(true);  // problems are reported to the caller, not logged
    // The largest node size accepted is the greater of the size for new files and the default; a
    // header announcing more makes load fail with 40.
    int rc = idx.load(std::max<std::uint32_t>(detail::NodeSizeForNewFiles(), kDefaultNodeSize));
    if (rc) {
      problem(name + ": header not acceptable (" + std::to_string(rc) + ")");
      return;
    }
    if (idx.members() != def_.index_count) {
      problem(name + ": holds " + std::to_string(idx.members()) + " indexes, definition has " +
              std::to_string(def_.index_count));
      return;
    }
    std::uint32_t logical_end = getU32(idx.header(0) + kLogicalEnd);
    // Shared by all trees of the file, so a node that two indexes both reach is caught in the
    // second one.
    std::set<std::uint32_t> used;
    for (int k = 0; k < def_.index_count; ++k) {
      const IndexDefinition& d = def_.indexes[k];
      const std::uint8_t* mh = idx.header(k);
      std::string what = name + " index " + std::to_string(k + 1);
      // Slot offsets inside a node follow from the key length and the duplicates flag, so walking
      // with the wrong ones would read garbage. The nodes of a skipped tree stay out of used and
      // therefore also count as unreached at the end.
      if (getU16(mh + kKeyLength) != d.key_length || mh[kDuplicates] != d.duplicates) {
        problem(what + ": key length or duplicates flag differs from the definition");
        continue;
      }
      BTree tree(idx, k, d.key_length, d.duplicates != 0);
      std::vector<Entry> entries;
      walkTree(idx, tree, what, used, entries);
      compareEntries(d, what, entries);
      walkAsEngine(idx, tree, what);
    }
    // Free nodes: marked free, not in any tree, no circle.
    std::uint32_t at = getU32(idx.header(0) + kFreeNodeHead);
    std::set<std::uint32_t> free_nodes;
    while (at != 0) {
      std::uint8_t* node = nullptr;
      if (idx.readNode(at, &node, "check") != 0) {
        problem(name + ": free-node chain points outside the nodes at " + std::to_string(at));
        break;
      }
      if (!free_nodes.insert(at).second) {
        problem(name + ": free-node chain runs in a circle");
        break;
      }
      if (getU32(node + kNodePrev) != kFreeNodeMark)
        problem(name + ": free-node chain reaches a node in use");
      if (used.count(at))
        problem(name + ": node " + std::to_string(at) + " is both free and in a tree");
      at = getU32(node + kNodeNext);
    }
    // Every node up to the logical end should be in a tree or on the free chain. With 10 nodes, 7
    // used and 2 free, one is reported. The comparison before the subtraction keeps the unsigned
    // difference from wrapping.
    std::uint32_t nodes = (logical_end + 1 - idx.firstNode()) / idx.nodeSize();
    if (used.size() + free_nodes.size() < nodes)
      problem(name + ": " + std::to_string(nodes - used.size() - free_nodes.size()) +
              " nodes neither in a tree nor free");
  }

  // Level by level from the root: every node once, levels uniform, links matching the order.
  void walkTree(IndexFile& idx, BTree& tree, const std::string& what, std::set<std::uint32_t>& used,
                std::vector<Entry>& entries) {
    std::uint32_t root = tree.root();
    if (root == 0) return;
    struct Item {
      std::uint32_t pos;
      std::vector<std::uint8_t> low_copy, high_copy;  // bounds from the parent; empty = none
      bool has_high;
    };
    // The root has no bounds: an empty low_copy means no lower bound, while the upper one has its
    // own flag.
    std::vector<Item> level{{root, {}, {}, false}};
    const std::uint16_t kl = tree.keyLength();
    for (int depth = 0; !level.empty(); ++depth) {
      if (depth > kMaxTreeDepth) {
        problem(what + ": more levels than a tree can have");
        return;
      }
      std::vector<Item> next;
      bool leaf_level = false;
      for (std::size_t i = 0; i < level.size(); ++i) {
        Item& it = level[i];
        std::uint8_t* node = nullptr;
        // Marking the node before reading it ends the walk on a child pointer that leads back up
        // or sideways.
        if (!used.insert(it.pos).second) {
          problem(what + ": node " + std::to_string(it.pos) + " reached twice");
          return;
        }
        if (idx.readNode(it.pos, &node, "check") != 0) {
          problem(what + ": node position " + std::to_string(it.pos) + " is not a node");
          return;
        }
        // The pointer from readNode lies in the node cache, whose slots are reused once it is
        // dropped; the copy does not depend on that.
        std::vector<std::uint8_t> copy(node, node + idx.nodeSize());
        const std::uint8_t* n = copy.data();
        if (!tree.nodeSane(n)) {
          problem(what + ": node " + std::to_string(it.pos) +
                  " has a bad header (member, flag or count)");
          return;
        }
        bool leaf = n[kNodeLeaf] == 1;
        // The first node of a level decides what the others must be, so all leaves have to lie at
        // one depth.
        if (i == 0) leaf_level = leaf;
        if (leaf != leaf_level) problem(what + ": leaves at different depths");
        int count = getU16(n + kNodeCount);
        if (count == 0 && !(depth == 0 && leaf))
          problem(what + ": empty node " + std::to_string(it.pos));
        // The level vector is in key order, because children are appended slot by slot. For nodes
        // A, B, C, node B must link back to A and on to C, and the outer links of A and C must be
        // 0.
        std::uint32_t want_prev = i == 0 ? 0 : level[i - 1].pos;
        std::uint32_t want_next = i + 1 < level.size() ? level[i + 1].pos : 0;
        if (getU32(n + kNodePrev) != want_prev || getU32(n + kNodeNext) != want_next)
          problem(what + ": neighbour links of node " + std::to_string(it.pos) +
                  " do not match its level");
        for (int s = 0; s < count; ++s) {
          const std::uint8_t* key = tree.keyAt(n, s);
          // Equal neighbours are reported as well: keys must rise strictly.
          if (s > 0 && std::memcmp(tree.keyAt(n, s - 1), key, kl) >= 0)
            problem(what + ": keys out of order in node " + std::to_string(it.pos));
          // The lower bound is inclusive and the upper one exclusive, matching how inner slots
          // divide the keys.
          bool below = !it.low_copy.empty() && std::memcmp(key, it.low_copy.data(), kl) < 0;
          bool above = it.has_high && std::memcmp(key, it.high_copy.data(), kl) >= 0;
          if (below || above)
            problem(what + ": key outside its parent's range in node " + std::to_string(it.pos));
          if (leaf) {
            entries.push_back({std::vector<std::uint8_t>(key, key + kl), tree.recposAt(n, s)});
          } else {
            // An inner node without bounds of its own and with keys 10, 20, 30 gives its children
            // the ranges below 20, 20 to below 30, and from 30 on. The 10 is not used, since the
            // bound of slot 0 acts as minus infinity; that child takes over the low bound of its
            // parent, and the last child the high one.
            Item child{tree.childAt(n, s), {}, {}, false};
            if (s > 0)
              child.low_copy.assign(key, key + kl);
            else
              child.low_copy = it.low_copy;
            if (s + 1 < count) {
              const std::uint8_t* hk = tree.keyAt(n, s + 1);
              child.high_copy.assign(hk, hk + kl);
              child.has_high = true;
            } else {
              child.high_copy = it.high_copy;
              child.has_high = it.has_high;
            }
            next.push_back(std::move(child));
          }
        }
      }
      level.swap(next);
    }
    // The checks inside a node cannot see the step from one leaf to the next, so the collected
    // entries are compared once more as a whole. Only the first break is reported.
    for (std::size_t i = 1; i < entries.size(); ++i)
      if (entries[i - 1].key >= entries[i].key) {
        problem(what + ": keys out of order across leaves");
        break;
      }
  }

  // Walks the index as the engine's reads do: from the first key on by one search per key
  // (FindNext), and from the last key back (FindPrevious). Where the engine's own checks stop
  // a walk, the problem names the check that fired, the node and the status-log line the
  // engine writes there. Each step finds a key strictly beyond the one before, so a walk
  // ends on any file.
  void walkAsEngine(IndexFile& idx, BTree& tree, const std::string& what) {
    for (bool forward : {true, false}) {
      Hit hit;
      int rc = forward ? tree.first(&hit) : tree.last(&hit);
      std::vector<std::uint8_t> from;
      while (rc == kOk) {
        // seek writes its result into hit, so the search key is copied out first and does not
        // change under the call.
        from = hit.key;
        rc = tree.seek(from.data(), forward ? Seek::Greater : Seek::Less, &hit);
      }
      // The normal end of a walk, and also the result for an empty index.
      if (rc == kNoRecord) continue;
      std::string walk = forward ? "forward" : "backward";
      if (rc == kIndexDamaged)
        problem(what + ": the engine's " + walk +
                " walk stops: " + DescribeIndexDamage(idx.lastDamage()));
      else
        problem(what + ": the engine's " + walk + " walk stops with error " + std::to_string(rc));
      return;  // the other direction would only repeat the news
    }
  }

  // Matches entries and records both ways: each entry must carry the key its record yields, and
  // each record with a key must have an entry. Findings beyond the first 20 per index are only
  // counted.
  void compareEntries(const IndexDefinition& d, const std::string& what,
                      const std::vector<Entry>& entries) {
    std::map<std::uint32_t, std::vector<std::uint8_t>> expected;
    std::vector<std::uint8_t> key(d.key_length);
    // A record whose key is null gets no entry in expected, so it is not missed in the index,
    // while an index entry pointing to it is an error.
    for (const auto& [pos, rec] : live_)
      if (detail::BuildRecordKey(d, rec.data(), pos, key.data())) expected[pos] = key;
    std::set<std::uint32_t> seen;
    int reported = 0;
    auto report = [&](const std::string& text) {
      if (++reported <= 20) problem(text);
    };
    for (const Entry& e : entries) {
      auto it = expected.find(e.recpos);
      if (it == expected.end()) {
        report(what + ": key for " + std::to_string(e.recpos) +
               (live_.count(e.recpos) ? " but that record has a null key"
                                      : " points to no live record"));
      } else if (it->second != e.key) {
        // The position is not added to seen in this case, so a record whose only entry has a wrong
        // key is reported twice: here and below as having no key.
        report(what + ": key for " + std::to_string(e.recpos) + " differs from the record's key");
      } else if (!seen.insert(e.recpos).second) {
        report(what + ": record " + std::to_string(e.recpos) + " has two keys");
      }
    }
    for (const auto& [pos, k] : expected)
      if (!seen.count(pos)) report(what + ": record " + std::to_string(pos) + " has no key");
    // With 25 findings, 20 are listed and this line announces 5 more.
    if (reported > 20)
      problem(what + ": " + std::to_string(reported - 20) + " more problems of this kind");
  }

  const FileSetDefinition& def_;
  CheckResult& out_;
  std::uint16_t len_ = 0;
  std::uint32_t first_ = 0;
  // Live records by their position in the data file, the same number that leaf slots hold as
  // recpos.
  std::map<std::uint32_t, std::vector<std::uint8_t>> live_;
};

}  // namespace

// Opens the files itself, in shared mode. An empty problem list means that none of the checks
// fired; the record counts are filled in only if the data scan was reached.
CheckResult CheckFileSet(const FileSetDefinition& def) {
  CheckResult out;
  Checker(def, out).run();
  return out;
}

}  // namespace halv::store
