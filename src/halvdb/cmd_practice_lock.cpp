// halvdb practice lock FILE KEY VALUE [--seconds N]: reads one record with record locking on
// and holds its lock for N seconds, so that a person (or a test) can try the lock paths of the
// programs from a second process.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "halvdb/practice_commands.h"
#include "halvdb/session.h"
#include "platform/file.h"
#include "practice/files.h"
#include "practice/kvr.h"
#include "practice/kvrdb.h"

namespace halv::halvdb {
namespace {

using namespace practice;

struct LockOptions {
  int file = 0;
  int key = 0;
  std::string value;
  int seconds = 60;
};

// The key value of VALUE: the key's parts separated by ","; integer parts in decimal, text
// parts as they stand; parts left out are zero. Empty with the reason in `error` when VALUE
// does not fit the key.
std::vector<unsigned char> KeyValue(const PracticeKey& key, const std::string& text,
                                    std::string& error) {
  std::vector<std::string> pieces;
  for (std::size_t from = 0;;) {
    const std::size_t comma = text.find(',', from);
    pieces.push_back(
        text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  if (pieces.size() > key.parts.size()) {
    error = "key " + std::to_string(key.number) + " has " + std::to_string(key.parts.size()) +
            " part(s)";
    return {};
  }
  std::vector<unsigned char> value(key.valueLength(), 0);
  std::size_t at = 0;
  for (std::size_t i = 0; i < key.parts.size(); at += key.parts[i].length, ++i) {
    if (i >= pieces.size()) continue;
    const KeyPart& part = key.parts[i];
    const std::string& piece = pieces[i];
    if (!part.integer) {
      if (piece.size() > part.length) {
        error = "\"" + piece + "\" is longer than " + std::to_string(part.length) + " characters";
        return {};
      }
      std::copy(piece.begin(), piece.end(), value.begin() + static_cast<long>(at));
      continue;
    }
    long long n = 0;
    const char* end = piece.data() + piece.size();
    auto [ptr, ec] = std::from_chars(piece.data(), end, n);
    const long long limit = 1LL << (8 * part.length - 1);
    if (ec != std::errc() || ptr != end || n < -limit || n >= limit) {
      error = "\"" + piece + "\" is no whole number of " + std::to_string(part.length) + " byte(s)";
      return {};
    }
    for (std::uint16_t b = 0; b < part.length; ++b)
      value[at + b] = static_cast<unsigned char>(n >> (8 * b));
  }
  return value;
}

int RunLock(const LockOptions& options) {
  const PracticeFile* file = FindPracticeFile(options.file);
  const PracticeKey* key = file && file->number == options.file ? file->key(options.key) : nullptr;
  if (!key) {
    std::fprintf(stderr, "halvdb: %d is not a key of a practice file %d\n", options.key,
                 options.file);
    return kExitUsage;
  }
  std::string error;
  const std::vector<unsigned char> value = KeyValue(*key, options.value, error);
  if (!error.empty()) {
    std::fprintf(stderr, "halvdb: VALUE: %s\n", error.c_str());
    return kExitUsage;
  }
  PracticeSession session;
  if (!session.ok()) return kExitFailure;
  const FileHandle h = session.open(options.file);
  if (!h) return kExitFailure;
  KDB_LKISAM(session.handle(), kLockOn);
  std::vector<unsigned char> record(file->record_length);
  const int rc = KDB_FindRec(h, options.key, value.data(), record.data());
  if (rc == kKdbLocked) return Fail("the record is locked by another user");
  if (rc == kKdbNotFound) return Fail("no record with that key");
  if (rc)
    return Fail("cannot read the record (error " + std::to_string(rc) + ": " +
                PracticeErrorMeaning(rc) + ")");
  std::printf("locked: file %d key %d value %s for %d seconds\n", options.file, options.key,
              options.value.c_str(), options.seconds);
  std::fflush(stdout);
  platform::sleepMilliseconds(static_cast<unsigned>(options.seconds) * 1000u);
  return kExitOk;  // the session ends with the command, and the lock with it
}

}  // namespace

Command SetupPracticeLock(CLI::App& practice) {
  auto options = std::make_shared<LockOptions>();
  auto* sub = practice.add_subcommand("lock", "Hold the lock of one practice record for a while");
  sub->add_option("FILE", options->file,
                  "Practice file number (268 insurance plan, 36 employer, ...)")
      ->required();
  sub->add_option("KEY", options->key, "Key number of that file (275 Halvic plan number, ...)")
      ->required();
  sub->add_option(
         "VALUE", options->value,
         "Key value: its parts separated by \",\", whole numbers in decimal (key 37: 0,EMPLOYER)")
      ->required();
  sub->add_option("--seconds", options->seconds, "How long to hold the lock (default 60)")
      ->check(CLI::Range(0, 86400));
  return {sub, [options] { return RunLock(*options); }};
}

}  // namespace halv::halvdb
