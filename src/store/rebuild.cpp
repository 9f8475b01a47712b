// Rebuild of a closed file set: the data file's header, deleted chain and record count are
// repaired from the records themselves, and every index is loaded anew from sorted keys.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "store/btree.h"
#include "store/engine.h"
#include "store/format.h"
#include "store/isam.h"
#include "store/statuslog.h"

namespace halv::store {
using namespace fmt;
using platform::File;
using platform::FileStatus;

namespace {

RebuildCallback g_callback = nullptr;
void* g_context = nullptr;
long g_step = 1;

// Data file contents are read in slices of about this many bytes.
constexpr std::size_t kReadSlice = 1u << 20;
// Bulk-loaded nodes go to the index file in batches of about this many bytes (whole nodes).
constexpr std::size_t kWriteBatch = 1u << 20;
// Bulk-loaded nodes are filled to 90% so that the next inserts do not split at once.
constexpr unsigned kFillPercent = 90;

struct Progress {
  long counter = 0;
  long since_100 = 0, since_105 = 0;
  void event(int code, const char* text = nullptr) {
    if (!g_callback) return;
    if (code == 109) {
      g_callback(counter, code, text, g_context);
      return;
    }
    ++counter;
    long& since = code == 100 ? since_100 : since_105;
    if (++since >= g_step) {
      since = 0;
      g_callback(counter, code, nullptr, g_context);
    }
  }
};

// Calls `fn(pos, record)` for every whole record position from the first to the file's end.
// `fn` returns 0, or the bytes an engine-internal record covers to carry on after it.
template <class Fn>
int forEachRecord(File& dat, std::uint32_t first, std::uint32_t len, std::uint64_t end, Fn fn) {
  // A slice of about kReadSlice bytes, or the whole range when that is smaller (a small set
  // needs no megabyte buffer per pass).
  const std::uint64_t records = end > first ? (end - first) / len : 0;
  std::size_t per_slice = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(records, 1, std::max<std::size_t>(1, kReadSlice / len)));
  std::vector<std::uint8_t> buf(per_slice * len);
  for (std::uint64_t pos = first; pos + len <= end;) {
    std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), (end - pos) / len * len));
    std::size_t got = 0;
    if (dat.read(pos, buf.data(), want, &got) != FileStatus::Ok) return kFileIoFailed;
    got = got / len * len;
    if (got == 0) break;
    for (std::size_t at = 0; at < got; at += len) {
      std::uint64_t skip = fn(static_cast<std::uint32_t>(pos + at), buf.data() + at);
      if (skip > 0) {
        pos = pos + at + skip;
        got = 0;
        break;
      }
    }
    pos += got;
  }
  return kOk;
}

std::string hexDump(const std::uint8_t* key, std::size_t n) {
  std::string out;
  char b[8];
  for (std::size_t line = 0; line < n; line += 16) {
    std::size_t end = std::min(n, line + 16);
    out += '\t';
    for (std::size_t i = line; i < end; ++i) {
      std::snprintf(b, sizeof b, "%02x ", key[i]);
      out += b;
    }
    out += "   ";
    for (std::size_t i = line; i < end; ++i)
      out += (key[i] < 32 || key[i] >= 127) ? '.' : static_cast<char>(key[i]);
    out += '\n';
  }
  return out;
}

// Sorted keys of one index, loaded bottom-up into fresh nodes appended to the index file.
class BulkLoader {
 public:
  BulkLoader(File& f, std::uint32_t node_size, std::uint32_t next_pos, int member,
             std::uint16_t key_length, bool duplicates)
      : f_(f),
        node_size_(node_size),
        next_pos_(next_pos),
        member_(member),
        kl_(key_length),
        dup_(duplicates) {}

  // Keys arrive in ascending order.
  int add(const std::uint8_t* key, std::uint32_t recpos) {
    std::uint32_t ss = slotSize(kl_, dup_, true);
    if (!leaf_.empty() && leaf_count_ == capacity(true)) {
      int rc = closeLeaf();
      if (rc) return rc;
    }
    if (leaf_.empty()) openNode(leaf_, true);
    std::uint8_t* slot = leaf_.data() + kNodeHeaderSize + leaf_count_ * ss;
    if (dup_) {
      std::memcpy(slot, key, kl_);
    } else {
      putU32(slot, recpos);
      std::memcpy(slot + kPositionSize, key, kl_);
    }
    ++leaf_count_;
    return kOk;
  }

  // Writes the last nodes; returns the root (0 for an empty index) in `root`.
  int finish(std::uint32_t* root, std::uint32_t* end_pos) {
    int rc = kOk;
    if (!leaf_.empty() && (rc = closeLeaf())) return rc;
    if (level_.empty()) {
      *root = 0;
    } else {
      // Inner levels over the level below, until one node remains.
      std::vector<Child> below = std::move(level_);
      while (below.size() > 1) {
        std::vector<Child> above;
        std::uint32_t cap = capacity(false);
        std::uint32_t iss = slotSize(kl_, dup_, false);
        std::vector<std::uint32_t> positions;
        std::size_t nodes = (below.size() + cap - 1) / cap;
        for (std::size_t n = 0; n < nodes; ++n)
          positions.push_back(next_pos_ + static_cast<std::uint32_t>(n) * node_size_);
        // Spread children evenly so no node is left nearly empty.
        std::size_t per = below.size() / nodes, extra = below.size() % nodes, at = 0;
        for (std::size_t n = 0; n < nodes; ++n) {
          std::size_t take = per + (n < extra ? 1 : 0);
          std::vector<std::uint8_t> node(node_size_, 0);
          node[kNodeMember] = static_cast<std::uint8_t>(member_);
          node[kNodeLeaf] = 0;
          putU16(node.data() + kNodeCount, static_cast<std::uint16_t>(take));
          putU32(node.data() + kNodePrev, n > 0 ? positions[n - 1] : 0);
          putU32(node.data() + kNodeNext, n + 1 < nodes ? positions[n + 1] : 0);
          for (std::size_t i = 0; i < take; ++i) {
            std::uint8_t* slot = node.data() + kNodeHeaderSize + i * iss;
            putU32(slot, below[at + i].pos);
            std::memcpy(slot + kPositionSize, below[at + i].bound.data(), kl_);
          }
          above.push_back({positions[n], below[at].bound});
          at += take;
          if ((rc = emit(node))) return rc;
        }
        below.swap(above);
      }
      *root = below[0].pos;
    }
    if ((rc = flush())) return rc;
    *end_pos = next_pos_;
    return kOk;
  }

 private:
  struct Child {
    std::uint32_t pos;
    std::vector<std::uint8_t> bound;  // lower bound of the child's range (zeros for the leftmost)
  };

  std::uint32_t capacity(bool leaf) const {
    std::uint32_t max = slotsPerNode(node_size_, slotSize(kl_, dup_, leaf));
    return std::max<std::uint32_t>(2, max * kFillPercent / 100);
  }

  void openNode(std::vector<std::uint8_t>& node, bool leaf) {
    node.assign(node_size_, 0);
    node[kNodeMember] = static_cast<std::uint8_t>(member_);
    node[kNodeLeaf] = leaf ? 1 : 0;
    leaf_count_ = 0;
  }

  int closeLeaf() {
    std::uint32_t pos = next_pos_;
    putU16(leaf_.data() + kNodeCount, static_cast<std::uint16_t>(leaf_count_));
    putU32(leaf_.data() + kNodePrev, prev_leaf_);
    // The right link is set when the next leaf is closed (linkPrevious).
    std::vector<std::uint8_t> bound(kl_, 0);
    if (!level_.empty()) {
      const std::uint8_t* first = leaf_.data() + kNodeHeaderSize + (dup_ ? 0 : kPositionSize);
      bound.assign(first, first + kl_);
      int rc = linkPrevious(pos);
      if (rc) return rc;
    }
    level_.push_back({pos, std::move(bound)});
    prev_leaf_ = pos;
    int rc = emit(leaf_);
    leaf_.clear();
    return rc;
  }

  // Sets the next link of the leaf written just before `pos`.
  int linkPrevious(std::uint32_t pos) {
    std::uint32_t prev = prev_leaf_;
    if (prev >= batch_start_ && prev < batch_start_ + batch_.size()) {
      putU32(batch_.data() + (prev - batch_start_) + kNodeNext, pos);
      return kOk;
    }
    std::uint8_t b[kPositionSize];
    putU32(b, pos);
    return f_.write(prev + kNodeNext, b, kPositionSize) == FileStatus::Ok ? kOk : kFileIoFailed;
  }

  int emit(const std::vector<std::uint8_t>& node) {
    if (batch_.empty()) batch_start_ = next_pos_;
    if (static_cast<std::uint64_t>(next_pos_) + node_size_ - 1 >=
        lockOffset(next_pos_ / node_size_))
      return kLockRegionReached;
    batch_.insert(batch_.end(), node.begin(), node.end());
    next_pos_ += node_size_;
    return batch_.size() >= kWriteBatch ? flush() : kOk;
  }

  int flush() {
    if (batch_.empty()) return kOk;
    if (f_.write(batch_start_, batch_.data(), batch_.size()) != FileStatus::Ok)
      return kFileIoFailed;
    batch_.clear();
    return kOk;
  }

  File& f_;
  std::uint32_t node_size_, next_pos_;
  int member_;
  std::uint16_t kl_;
  bool dup_;
  std::vector<std::uint8_t> leaf_;
  std::uint32_t leaf_count_ = 0, prev_leaf_ = 0;
  std::vector<Child> level_;
  std::vector<std::uint8_t> batch_;
  std::uint32_t batch_start_ = 0;
};

struct KeyRef {
  std::uint64_t prefix;  // first 8 key bytes, big-endian, for a quick compare
  std::uint32_t index;   // into the flat key table
};

std::uint64_t prefixOf(const std::uint8_t* key, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | (i < n ? key[i] : 0);
  return v;
}

class Rebuild {
 public:
  explicit Rebuild(FileSetDefinition& def) : def_(def) {}

  int run() {
    if (def_.index_count > 32) return kTooManyIndexes;
    if (def_.index_count < 0 || def_.record_length == 0) return kBadHeader;
    if (int rc = detail::CheckDefinition(def_)) return rc;
    // Files copied from Windows may spell their names in any case; the new index file gets
    // our spelling.
    dat_name_ = platform::resolveExistingPath(std::string(def_.file_name) + ".dat");
    idx_name_ = std::string(def_.file_name) + ".idx";
    std::unique_ptr<File> dat;
    if (File::open(dat_name_, platform::Create::OpenExisting, platform::Share::Exclusive, dat) !=
        FileStatus::Ok)
      return kCannotOpen;
    // The data file carries the update flag from the first change until the last write of
    // the whole set is on the disk: a rebuild that stops anywhere in between (a full disk,
    // a crash) leaves a set that refuses to open (14) until a rebuild finishes.
    int rc = repairData(*dat);
    if (rc) return rc;
    int indexes = def_.index_count > 0 ? rebuildIndexes(*dat) : kOk;
    if (indexes != kOk && indexes != kRebuildRejected) return indexes;
    if ((rc = markSound(*dat))) return rc;
    return indexes;
  }

 private:
  // Writes and flushes the update flag alone, before anything else of the file changes.
  static int flagUpdate(File& f) {
    const std::uint8_t flag = kFlagOpenChanged;
    if (f.write(kUpdateFlag, &flag, 1) != FileStatus::Ok || f.sync() != FileStatus::Ok)
      return kFileIoFailed;
    return kOk;
  }

  // The last step: the repaired header with its flag clear, once everything else is down.
  // A flush that fails may have lost any of the rebuild's writes: the flag goes back.
  int markSound(File& dat) {
    data_header_[kUpdateFlag] = 0;
    putU32(data_header_ + kWriteCount, getU32(data_header_ + kWriteCount) + 1);
    if (dat.write(0, data_header_, kHeaderSize) != FileStatus::Ok) return kFileIoFailed;
    if (dat.sync() != FileStatus::Ok) {
      flagUpdate(dat);
      return kFileIoFailed;
    }
    return kOk;
  }

  int repairData(File& dat) {
    std::uint8_t* h = data_header_;
    std::size_t got = 0;
    if (dat.read(0, h, kHeaderSize, &got) != FileStatus::Ok) return kFileIoFailed;
    if (got != kHeaderSize) return kBadHeader;
    if (getU16(h + kVersionField) != kVersion) return kBadVersion;
    if (getU16(h + kFileType) != kFixedData) return kRecordKindMismatch;
    // A container file's header: its layout is not ours to guess at, so it is left as it is
    // (and OpenFileSet refuses it with the same code).
    if (getU16(h + kContainer) != 0) return kWrongFileKind;
    if (getU16(h + kRecordLength) != def_.record_length) {
      // Which length is right cannot be asked here; guessing would move every record.
      char text[160];
      std::snprintf(text, sizeof text, "Rebuild refused: %s record length %u, definition %u",
                    dat_name_.c_str(), getU16(h + kRecordLength), def_.record_length);
      WriteStatusLog(text, kRecordLengthMismatch);
      return kRecordLengthMismatch;
    }
    std::uint64_t size = 0;
    if (dat.size(&size) != FileStatus::Ok) return kFileIoFailed;
    if (size > kAddressableBytes) {
      // Positions past 4 GiB cannot be named in the index: the file is not one of ours.
      WriteStatusLog("Rebuild refused: " + dat_name_ + " is larger than its format can address",
                     kLockRegionReached);
      return kLockRegionReached;
    }
    if (int rc = flagUpdate(dat)) return rc;
    h[kUpdateFlag] = kFlagOpenChanged;
    putU16(h + kExtent, def_.data_extent);  // a different extent takes the definition's value
    putU16(h + kMemberCount, 0);
    putU16(h + kMemberNumber, 0);
    len_ = def_.record_length;
    first_ = firstRecordPosition(len_);
    progress_.event(109, "Rebuilding data file.");

    // Only what lies before the logical end is data. Files grow in extent steps, so the
    // space behind it is slack (zeros, or whatever the disk held), never records; a file
    // that ends before its logical end lost its last record in part. A logical end before
    // the first record or off the record grid is no end the engine writes (a damaged
    // header): then every whole record of the file counts, so that no record is dropped on
    // the word of a damaged field.
    std::uint64_t end = size;
    const std::uint64_t logical = static_cast<std::uint64_t>(getU32(h + kLogicalEnd)) + 1;
    if (logical >= first_ && (logical - first_) % len_ == 0) end = std::min(end, logical);
    std::uint32_t head = 0, count = 0;
    std::uint64_t last_end = first_;   // one past the last whole record
    std::vector<std::uint32_t> chain;  // deleted positions, oldest first
    int rc = forEachRecord(
        dat, first_, len_, end, [&](std::uint32_t pos, const std::uint8_t* rec) -> std::uint64_t {
          last_end = static_cast<std::uint64_t>(pos) + len_;
          if (isDeletedRecord(rec)) {
            chain.push_back(pos);
            return 0;
          }
          if (isInternalRecord(rec, len_)) {
            std::uint64_t span = internalRecordSpan(rec, len_);
            // Cut short by the end of the data: up to its last whole record, so the logical end
            // stays on the record grid.
            last_end =
                pos + std::max<std::uint64_t>(
                          len_, (std::min<std::uint64_t>(end, pos + span) - pos) / len_ * len_);
            return span;
          }
          ++count;
          progress_.event(100);
          return 0;
        });
    if (rc) return rc;
    // Chain from the last deleted record towards the first: each gets the previous head.
    std::uint8_t link[kPositionSize];
    for (std::uint32_t pos : chain) {
      putU32(link, head);
      if (dat.write(pos + kDeletedLink, link, kPositionSize) != FileStatus::Ok)
        return kFileIoFailed;
      head = pos;
    }
    // The file ends where its records end: a partial last record is cut off, and a file cut
    // short inside the header area gets that area back (zeros), so the header's ends hold.
    if (last_end != size && dat.resize(last_end) != FileStatus::Ok) return kFileIoFailed;
    putU32(h + kDeletedHead, head);
    putU32(h + kActiveCount, count);
    putU32(h + kLogicalEnd, static_cast<std::uint32_t>(last_end - 1));
    putU32(h + kPhysicalEnd, static_cast<std::uint32_t>(last_end - 1));
    putU32(h + kWriteCount, getU32(h + kWriteCount) + 1);
    if (dat.write(0, h, kHeaderSize) != FileStatus::Ok) return kFileIoFailed;
    end_ = last_end;
    return kOk;
  }

  int rebuildIndexes(File& dat) {
    platform::removeFile(platform::resolveExistingPath(idx_name_));
    std::unique_ptr<File> idx;
    if (File::open(idx_name_, platform::Create::CreateNew, platform::Share::Exclusive, idx) !=
        FileStatus::Ok)
      return kCannotOpen;
    std::uint32_t node_size = detail::NodeSizeForNewFiles();
    int rc = IndexFile::writeNewHeaders(*idx, def_, static_cast<std::uint16_t>(node_size),
                                        kFlagOpenChanged);
    if (rc) return rc;
    const auto total = static_cast<std::uint32_t>(def_.index_count);
    std::vector<std::uint8_t> hdr(memberHeaderPosition(total));
    std::size_t got = 0;
    if (idx->read(0, hdr.data(), hdr.size(), &got) != FileStatus::Ok || got != hdr.size())
      return kFileIoFailed;
    std::uint32_t next_pos = firstNodePosition(total, node_size);

    std::string listing;
    long rejected_total = 0;
    for (int k = 0; k < def_.index_count; ++k) {
      const IndexDefinition& d = def_.indexes[k];
      if (k == 0) {
        progress_.event(109, "Rebuilding index file.");
      } else {
        char stage[64];
        std::snprintf(stage, sizeof stage, "Rebuilding additional index #%d.", k);
        progress_.event(109, stage);
      }
      // Keys of every live record, in physical order, in one flat table.
      const std::size_t kl = d.key_length;
      std::vector<std::uint8_t> keys;
      std::vector<std::uint32_t> positions;
      std::vector<std::uint8_t> key(kl);
      rc = forEachRecord(dat, first_, len_, end_,
                         [&](std::uint32_t pos, const std::uint8_t* rec) -> std::uint64_t {
                           if (isDeletedRecord(rec)) return 0;
                           if (isInternalRecord(rec, len_)) return internalRecordSpan(rec, len_);
                           if (!detail::BuildRecordKey(d, rec, pos, key.data())) return 0;
                           keys.insert(keys.end(), key.begin(), key.end());
                           positions.push_back(pos);
                           return 0;
                         });
      if (rc) return rc;
      std::vector<KeyRef> order(positions.size());
      for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = {prefixOf(&keys[i * kl], kl), i};
      // Equal keys (only possible without duplicates) sort by record position.
      std::sort(order.begin(), order.end(), [&](const KeyRef& a, const KeyRef& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        int c = kl > 8 ? std::memcmp(&keys[a.index * kl + 8], &keys[b.index * kl + 8], kl - 8) : 0;
        if (c != 0) return c < 0;
        return positions[a.index] < positions[b.index];
      });
      BulkLoader loader(*idx, node_size, next_pos, k, d.key_length, d.duplicates != 0);
      long rejected = 0;
      std::string section;
      const std::uint8_t* previous = nullptr;
      for (const KeyRef& r : order) {
        const std::uint8_t* kp = &keys[r.index * kl];
        if (!d.duplicates && previous && std::memcmp(previous, kp, kl) == 0) {
          ++rejected;
          char line[96];
          std::snprintf(line, sizeof line, "key value rejected for recpos=%ld (%lxx)\n",
                        static_cast<long>(positions[r.index]),
                        static_cast<unsigned long>(positions[r.index]));
          section += line;
          section += hexDump(kp, kl);
          section += '\n';
          continue;
        }
        if ((rc = loader.add(kp, positions[r.index]))) return rc;
        progress_.event(105);
        previous = kp;
      }
      std::uint32_t root = 0;
      if ((rc = loader.finish(&root, &next_pos))) return rc;
      putU32(hdr.data() + memberHeaderPosition(static_cast<std::uint32_t>(k)) + kRootNode, root);
      if (rejected > 0) {
        char head[400];
        std::snprintf(head, sizeof head, "\nDuplicate key(s) found for %s, keyno=%d:\n",
                      dat_name_.c_str(), def_.data_file_number + 1 + k);
        char tail[96];
        std::snprintf(tail, sizeof tail, "\nkeyno=%d: %ld entries rejected (duplicates).",
                      def_.data_file_number + 1 + k, rejected);
        listing += head + section + tail;
        rejected_total += rejected;
      }
    }
    putU32(hdr.data() + kLogicalEnd, next_pos - 1);
    putU32(hdr.data() + kPhysicalEnd, next_pos - 1);
    putU32(hdr.data() + kWriteCount, getU32(hdr.data() + kWriteCount) + 1);
    hdr[kUpdateFlag] = 0;
    // The nodes on the disk before the headers that make them a sound file.
    if (idx->sync() != FileStatus::Ok || idx->write(0, hdr.data(), hdr.size()) != FileStatus::Ok ||
        idx->sync() != FileStatus::Ok)
      return kFileIoFailed;
    if (rejected_total == 0) return kOk;
    return reportRejections(listing, rejected_total);
  }

  int reportRejections(const std::string& listing, long rejected) {
    // A private temporary file: no name another user could plant in between.
    std::string temp_name;
    if (platform::writePrivateTempFile("halvrej", listing, &temp_name).open != FileStatus::Ok)
      temp_name = "(listing could not be written)";
    char text[128];
    std::snprintf(text, sizeof text, "%ld duplicate key(s) and/or bad serial number(s) rejected...",
                  rejected);
    WriteStatusLog(text);
    WriteStatusLog(dat_name_);
    WriteStatusLog(temp_name);
    return kRebuildRejected;
  }

  FileSetDefinition& def_;
  std::string dat_name_, idx_name_;
  std::uint8_t data_header_[kHeaderSize] = {};
  std::uint16_t len_ = 0;
  std::uint32_t first_ = 0;
  std::uint64_t end_ = 0;
  Progress progress_;
};

}  // namespace

int SetRebuildProgress(RebuildCallback callback, int step, void* context) {
  g_callback = callback;
  g_context = context;
  g_step = step <= 0 ? 1 : step;
  return kOk;
}

int RebuildFileSet(FileSetDefinition& def) {
  std::int16_t assigned = def.assigned_number;
  if (assigned >= 0 && detail::EngineStarted())
    return kFileNumberInUse;  // the set must not be open
  int rc = Rebuild(def).run();
  def.assigned_number = assigned;
  return rc;
}

}  // namespace halv::store
