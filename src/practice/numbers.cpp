/*
 * Hands out ever-increasing record numbers from a small counter file that processes on several
 * workstations share. A request finds the file's slot, opens or creates the counter file, takes a
 * byte lock, reads the counters, raises one and writes them back before unlocking. The lock must
 * span both the read and the write, or two stations could read the same counter and give the same
 * number. No state is kept in memory between calls.
 */
#include "practice/numbers.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/file.h"
#include "platform/paths.h"
#include "practice/files.h"
#include "practice/kvrdb.h"

namespace halv::practice {
namespace {

using platform::File;
using platform::FileStatus;

constexpr char kMagic[8] = {'K', 'V', 'N', 'U', 'M', 'B', 'E', 'R'};
constexpr std::uint16_t kVersion = 1;
constexpr std::size_t kFirstSlot = 16;
constexpr std::uint64_t kLockOffset = 0xFFFBFFFFull;
// The lock is held for one read and one write: a wait of seconds means trouble elsewhere.
constexpr int kLockAttempts = 500;
constexpr unsigned kLockPauseMs = 10;

// Position of the file's number: its place among the numbered files.
int slotOf(int file_number) {
  // A slot is a position, not a stored file number, so putting a new numbered file ahead of an
  // existing one would make them read each other's counters.
  int slot = 0;
  for (const PracticeFile& f : PracticeFiles()) {
    if (!f.numbered) continue;
    if (f.number == file_number) return slot;
    ++slot;
  }
  return -1;
}

std::uint32_t getU32(const unsigned char* p) {
  // The top byte is widened to unsigned first, because 128 or more shifted by 24 does not fit a
  // signed int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void putU32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

FileStatus openNumberFile(const std::string& path, std::unique_ptr<File>& out) {
  FileStatus st = File::open(path, platform::Create::OpenExisting, platform::Share::Shared, out);
  if (st != FileStatus::NotFound) return st;
  // A file created here is still empty; NextRecordNumber finds no header in it and builds one
  // under the lock.
  st = File::open(path, platform::Create::CreateNew, platform::Share::Shared, out);
  // Somebody else made it a moment ago.
  if (st == FileStatus::Exists)
    st = File::open(path, platform::Create::OpenExisting, platform::Share::Shared, out);
  return st;
}

void writeHeader(unsigned char* bytes) {
  std::memcpy(bytes, kMagic, sizeof kMagic);
  bytes[8] = kVersion & 0xFF;
  bytes[9] = kVersion >> 8;
}

bool lockWaiting(File& f) {
  // Only a conflict is retried, 500 times 10 ms or about 5 seconds; other failures end the wait at
  // once.
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    FileStatus st = f.lockByte(kLockOffset);
    if (st == FileStatus::Ok) return true;
    if (st != FileStatus::LockConflict) return false;
    platform::sleepMilliseconds(kLockPauseMs);
  }
  return false;
}

}  // namespace

int NextRecordNumber(const std::string& folder, int file_number, std::int32_t highest_live,
                     std::int32_t& out) {
  const int slot = slotOf(file_number);
  if (slot < 0) return kKdbInvalidRequest;
  std::unique_ptr<File> f;
  if (openNumberFile(platform::joinPath(folder, kNumberFileName), f) != FileStatus::Ok)
    return kKdbCannotOpen;
  if (!lockWaiting(*f)) return kKdbLocked;

  const std::size_t size = kFirstSlot + 4 * static_cast<std::size_t>(slot + 1);
  // Room for the header and 12 slots of 4 bytes.
  unsigned char bytes[64] = {};
  std::size_t got = 0;
  int rc = kKdbOk;
  if (f->read(0, bytes, sizeof bytes, &got) != FileStatus::Ok) rc = kKdbCannotOpen;
  const bool sound = got >= kFirstSlot && std::memcmp(bytes, kMagic, sizeof kMagic) == 0 &&
                     (bytes[8] | (bytes[9] << 8)) == kVersion;
  if (!sound) {
    // A file that is not ours (or half of one) is made anew; the highest live number keeps
    // the numbers unique.
    std::memset(bytes, 0, sizeof bytes);
    writeHeader(bytes);
  }
  const std::uint32_t last_given = got >= size ? getU32(bytes + kFirstSlot + 4 * slot) : 0;
  // Clamping before the signed comparison keeps a huge stored value from wrapping. With 57 last
  // given and 40 the highest live, the next number is 58.
  const std::int64_t last = std::max<std::int64_t>(std::min<std::uint32_t>(last_given, INT32_MAX),
                                                   std::max<std::int32_t>(highest_live, 0));
  if (rc == kKdbOk && last >= INT32_MAX) rc = kKdbInvalidRequest;
  if (rc == kKdbOk) {
    out = static_cast<std::int32_t>(last + 1);
    putU32(bytes + kFirstSlot + 4 * slot, static_cast<std::uint32_t>(out));
    // Keeps the other counters: with 24 bytes read, raising slot 0 (size 20) still writes 24.
    const std::size_t length = std::max(size, std::min(got, sizeof bytes));
    if (f->write(0, bytes, length) != FileStatus::Ok) rc = kKdbCannotOpen;
  }
  // Failures after locking set rc instead of returning, so this line is reached.
  f->unlockByte(kLockOffset);
  return rc;
}

int CreateNumberFile(const std::string& folder) {
  std::unique_ptr<File> f;
  if (File::open(platform::joinPath(folder, kNumberFileName), platform::Create::CreateNew,
                 platform::Share::Shared, f) != FileStatus::Ok)
    return kKdbCannotOpen;
  // Header only; a slot beyond the end of the file reads as 0.
  unsigned char bytes[kFirstSlot] = {};
  writeHeader(bytes);
  return f->write(0, bytes, sizeof bytes) == FileStatus::Ok ? kKdbOk : kKdbCannotOpen;
}

}  // namespace halv::practice
