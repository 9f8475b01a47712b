// The engines the record store is measured against, each doing the benchmark's logical work
// on the same employer records: SQLite as the benchmark has always run it, SQLite tuned as a
// user who picks it for this job would run it, and LMDB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace halv::bench {

// One database of one peer engine. Writes between begin() and commit() are one transaction;
// a write outside them is a transaction of its own (the change is visible to other
// processes when the call returns). Every failure throws `Failure`.
class Peer {
 public:
  virtual ~Peer() = default;
  // A new, empty database (an old one of the name removed), left open.
  virtual void create() = 0;
  virtual void close() = 0;
  virtual void begin(bool write) = 0;
  virtual void commit() = 0;
  virtual void insert(const std::uint8_t* record) = 0;
  // Reads the record with the plan number of `key` (its first 7 bytes) into `record`.
  virtual void find(const std::uint8_t* key, std::uint8_t* record) = 0;
  // Reads `count` records in name order from the first name at or after `prefix` (upper
  // case), each into `record`; fails when one of them does not begin with the prefix.
  virtual void walk(std::string_view prefix, std::size_t count, std::uint8_t* record) = 0;
  // Reads the record with the plan number of `changed`, deletes it and inserts `changed`.
  virtual void replace(const std::uint8_t* changed, std::uint8_t* old) = 0;
  // Size of its files on disk (after close).
  virtual double megabytes() const = 0;
  virtual std::size_t count() = 0;
};

// SQLite 3: table employer(plan TEXT PRIMARY KEY, name, carrier, policy COLLATE NOCASE,
// rest BLOB), the three other columns indexed; prepared statements, synchronous=OFF.
// Plain: journal_mode=OFF and the default page cache (2 MB), as this benchmark has always
// run it. Tuned: journal_mode=WAL and a page cache that holds the whole database.
enum class SqliteSetup { Plain, Tuned };
std::unique_ptr<Peer> MakeSqlitePeer(const std::string& path, SqliteSetup setup);

// LMDB: one environment (MDB_NOSUBDIR, MDB_NOSYNC); sub-database "employer" maps the plan
// number to the 286-byte record, and "name", "carrier" and "policy" (MDB_DUPSORT |
// MDB_DUPFIXED) map the upper-cased fixed-width field to the plan numbers that carry it.
std::unique_ptr<Peer> MakeLmdbPeer(const std::string& path);

}  // namespace halv::bench
