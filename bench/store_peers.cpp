/*
 * Puts SQLite and LMDB behind the one Peer interface, so that a batch runs the same calls on
 * either. A caller first calls create(), which throws away the old database files and builds an
 * empty database, then brackets its work with begin() and commit(). Both peers take and give back
 * the fixed employer record: SQLite splits it into columns and joins it again, LMDB stores it
 * whole and keeps three indexes by hand. A failed call, a missing plan or a walk that leaves its
 * prefix throws Failure, so a wrong answer cannot pass as a fast one.
 */
#include "store_peers.h"

#include <lmdb.h>
#include <sqlite3.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "bench_support.h"
#include "employer_records.h"

namespace halv::bench {
namespace {
namespace fs = std::filesystem;

void need(bool ok, const std::string& what) {
  if (!ok) throw Failure(what);
}

// The name field has no terminating zero, so the comparison is bounded by the prefix length; it
// ignores case, as the name indexes do.
bool hasPrefix(const std::uint8_t* record, std::string_view prefix) {
  return strncasecmp(reinterpret_cast<const char*>(record) + kName.offset, prefix.data(),
                     prefix.size()) == 0;
}

// A file that is missing or cannot be read counts as 0, so a write-ahead log that does not exist
// adds nothing to the sum in megabytes().
double fileMegabytes(const std::string& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  return ec ? 0.0 : static_cast<double>(size) / 1e6;
}

// ---- SQLite ----------------------------------------------------------------------------------

constexpr const char* kSchema =
    "CREATE TABLE employer(plan TEXT PRIMARY KEY, name TEXT COLLATE NOCASE, "
    "carrier TEXT COLLATE NOCASE, policy TEXT COLLATE NOCASE, rest BLOB);"
    "CREATE INDEX employer_name ON employer(name);"
    "CREATE INDEX employer_carrier ON employer(carrier);"
    "CREATE INDEX employer_policy ON employer(policy);";
constexpr const char* kInsertSql =
    "INSERT INTO employer(plan,name,carrier,policy,rest) VALUES(?1,?2,?3,?4,?5)";
// The rowid comes first because replace() deletes by it; rowRecord() therefore counts the text
// columns from 1.
constexpr const char* kFindSql =
    "SELECT rowid,plan,name,carrier,policy,rest FROM employer WHERE plan = ?1";
// Only the start of the range is given. Nothing in the query ends it at the prefix, so walk()
// checks each row itself.
constexpr const char* kWalkSql =
    "SELECT rowid,plan,name,carrier,policy,rest FROM employer WHERE name >= ?1 ORDER BY name";
constexpr const char* kEraseSql = "DELETE FROM employer WHERE rowid = ?1";
// A cache of up to 4 GB (in KiB): SQLite takes pages as it needs them, and every database
// of these runs (2,000,000 records are about 760 MB) fits.
constexpr const char* kWholeDatabaseCache = "PRAGMA cache_size=-4194304";

// Holds one connection and four prepared statements that live from create() to close(). Outside
// begin() and commit() SQLite commits each changing statement on its own, so a replace() is then
// two transactions, the delete and the insert.
class SqlitePeer final : public Peer {
 public:
  SqlitePeer(std::string path, SqliteSetup setup) : path_(std::move(path)), setup_(setup) {}

  void create() override {
    close();
    // The side files go too: a log left from an earlier run does not belong to the new database.
    // Removing a file that does not exist is no error.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(path_ + suffix);
    db_ = std::make_unique<Database>(path_);
    if (setup_ == SqliteSetup::Plain) {
      db_->exec("PRAGMA journal_mode=OFF");
    } else {
      db_->exec("PRAGMA journal_mode=WAL");
      db_->exec(kWholeDatabaseCache);
    }
    db_->exec(kSchema);
    insert_ = std::make_unique<Statement>(db_->get(), kInsertSql);
    find_ = std::make_unique<Statement>(db_->get(), kFindSql);
    walk_ = std::make_unique<Statement>(db_->get(), kWalkSql);
    erase_ = std::make_unique<Statement>(db_->get(), kEraseSql);
    // The plans are checked once here, outside the find and walk timings. The second name is the
    // index SQLite makes by itself for the TEXT primary key.
    checkPlan(kWalkSql, "employer_name");
    checkPlan(kFindSql, "sqlite_autoindex_employer_1");
  }
  // Statements are released before the connection they were prepared on.
  void close() override {
    insert_.reset();
    find_.reset();
    walk_.reset();
    erase_.reset();
    db_.reset();
  }
  // A plain BEGIN takes no lock until the first read or write, so the read or write hint is not
  // needed.
  void begin(bool) override { db_->exec("BEGIN"); }
  void commit() override { db_->exec("COMMIT"); }

  void insert(const std::uint8_t* r) override {
    std::size_t at = 0;
    // The fields without a column of their own are packed end to end into one blob; rowRecord()
    // unpacks them in the same kRest order.
    for (Field f : kRest) {
      std::memcpy(rest_.data() + at, r + f.offset, f.length);
      at += f.length;
    }
    insert_->text(1, field(r, kPlan));
    // Trailing blanks are left out of the three indexed texts; rowRecord() puts them back.
    insert_->text(2, trimmed(field(r, kName)));
    insert_->text(3, trimmed(field(r, kCarrier)));
    insert_->text(4, trimmed(field(r, kPolicy)));
    insert_->blob(5, rest_.data(), kRestLength);
    insert_->done();
  }
  void find(const std::uint8_t* key, std::uint8_t* record) override {
    find_->text(1, field(key, kPlan));
    need(find_->step() == SQLITE_ROW, "plan not found in SQLite");
    rowRecord(find_->get(), record);
    find_->reset();
  }
  void walk(std::string_view prefix, std::size_t count, std::uint8_t* record) override {
    walk_->text(1, prefix);
    for (std::size_t i = 0; i < count; ++i) {
      need(walk_->step() == SQLITE_ROW, "SQLite walk ended early");
      rowRecord(walk_->get(), record);
      need(hasPrefix(record, prefix), "SQLite walk left its prefix");
    }
    walk_->reset();
  }
  void replace(const std::uint8_t* changed, std::uint8_t* old) override {
    find_->text(1, field(changed, kPlan));
    need(find_->step() == SQLITE_ROW, "plan not found in SQLite");
    // The rowid and the columns must be read before the reset, which ends the life of the row.
    sqlite3_int64 rowid = sqlite3_column_int64(find_->get(), 0);
    rowRecord(find_->get(), old);
    find_->reset();
    // The delete has to come before the insert, since the changed record has the same plan number
    // and the primary key would refuse it.
    erase_->integer(1, rowid).done();
    insert(changed);
  }
  double megabytes() const override { return fileMegabytes(path_) + fileMegabytes(path_ + "-wal"); }
  std::size_t count() override {
    Statement n(db_->get(), "SELECT count(*) FROM employer");
    need(n.step() == SQLITE_ROW, "count");
    auto c = static_cast<std::size_t>(sqlite3_column_int64(n.get(), 0));
    n.reset();
    return c;
  }

 private:
  // Puts the fixed record back together from a row of rowid and the five columns, since the
  // programs work on the fixed record.
  static void rowRecord(sqlite3_stmt* row, std::uint8_t* r) {
    // Blanks first, then the texts over them: a 5-byte name in the 30-byte field leaves 25 blanks
    // behind it.
    std::memset(r, ' ', kRecordLength);
    const Field text_fields[] = {kPlan, kName, kCarrier, kPolicy};
    for (int i = 0; i < 4; ++i) {
      const unsigned char* text = sqlite3_column_text(row, 1 + i);
      auto n = static_cast<std::size_t>(sqlite3_column_bytes(row, 1 + i));
      if (text) std::memcpy(r + text_fields[i].offset, text, std::min(n, text_fields[i].length));
    }
    const auto* rest = static_cast<const std::uint8_t*>(sqlite3_column_blob(row, 5));
    need(rest && sqlite3_column_bytes(row, 5) == static_cast<int>(kRestLength), "rest blob");
    std::size_t at = 0;
    for (Field f : kRest) {
      std::memcpy(r + f.offset, rest + at, f.length);
      at += f.length;
    }
  }
  // SQLite must answer through the index, else the comparison is meaningless.
  void checkPlan(const std::string& query, const char* index) const {
    // Column 3 of each plan row is its description. A "TEMP B-TREE" in it means that SQLite sorts
    // the rows instead of reading them in index order.
    Statement explain(db_->get(), ("EXPLAIN QUERY PLAN " + query).c_str());
    std::string detail;
    while (explain.step() == SQLITE_ROW)
      detail += reinterpret_cast<const char*>(sqlite3_column_text(explain.get(), 3));
    need(detail.find(index) != std::string::npos && detail.find("TEMP B-TREE") == std::string::npos,
         "SQLite plan for " + query + ": " + detail);
  }

  std::string path_;
  SqliteSetup setup_;
  std::unique_ptr<Database> db_;
  // Declared after db_, so that they are destroyed before it when close() was not called.
  std::unique_ptr<Statement> insert_, find_, walk_, erase_;
  std::array<std::uint8_t, kRestLength> rest_{};
};

// ---- LMDB ------------------------------------------------------------------------------------

void mdb(int rc, const char* op) {
  // MDB_NOTFOUND and MDB_KEYEXIST count as failures too, so a missing plan or a duplicate insert
  // ends the batch.
  if (rc != MDB_SUCCESS) throw Failure(std::string(op) + ": " + mdb_strerror(rc));
}

// Wraps the caller's bytes without copying; they must stay in place for the length of the call.
MDB_val value(const void* p, std::size_t n) { return MDB_val{n, const_cast<void*>(p)}; }

// Keeps at most one transaction, in txn_, null when none is open. find() and walk() need one
// opened by begin(); insert() and replace() open their own if there is none.
class LmdbPeer final : public Peer {
 public:
  explicit LmdbPeer(std::string path) : path_(std::move(path)) {}
  ~LmdbPeer() override { close(); }

  void create() override {
    close();
    fs::remove(path_);
    fs::remove(path_ + "-lock");
    mdb(mdb_env_create(&env_), "mdb_env_create");
    // Four named databases: the records and three indexes. This limit has to be set before the
    // environment is opened.
    mdb(mdb_env_set_maxdbs(env_, 4), "mdb_env_set_maxdbs");
    // Address space only: the file grows with what is written.
    mdb(mdb_env_set_mapsize(env_, std::size_t{16} << 30), "mdb_env_set_mapsize");
    // With MDB_NOSUBDIR the path is the data file itself and the lock file is the path plus
    // "-lock", which is why those two are removed above.
    mdb(mdb_env_open(env_, path_.c_str(), MDB_NOSUBDIR | MDB_NOSYNC, 0644), "mdb_env_open");
    begin(true);
    mdb(mdb_dbi_open(txn_, "employer", MDB_CREATE, &records_), "mdb_dbi_open employer");
    const char* names[] = {"name", "carrier", "policy"};
    // Several plans may share a name, carrier or policy, so a key holds a sorted list of plan
    // numbers, all of one length. The order of the names must match kIndexFields.
    for (int i = 0; i < 3; ++i)
      mdb(mdb_dbi_open(txn_, names[i], MDB_CREATE | MDB_DUPSORT | MDB_DUPFIXED, &indexes_[i]),
          "mdb_dbi_open");
    commit();
  }
  void close() override {
    // An open transaction has to end before its environment closes. The nulls let create() and the
    // destructor call this again.
    if (txn_) mdb_txn_abort(txn_);
    txn_ = nullptr;
    if (env_) mdb_env_close(env_);
    env_ = nullptr;
  }
  void begin(bool write) override {
    mdb(mdb_txn_begin(env_, nullptr, write ? 0 : MDB_RDONLY, &txn_), "mdb_txn_begin");
  }
  void commit() override {
    MDB_txn* txn = txn_;
    // Cleared before the commit because LMDB frees the transaction even when the commit fails;
    // close() would otherwise abort a freed one.
    txn_ = nullptr;
    mdb(mdb_txn_commit(txn), "mdb_txn_commit");
  }

  void insert(const std::uint8_t* r) override {
    Write w(*this);
    MDB_val key = value(r, kPlan.length), data = value(r, kRecordLength);
    mdb(mdb_put(txn_, records_, &key, &data, MDB_NOOVERWRITE), "mdb_put record");
    putIndexes(r);
    w.done();
  }
  void find(const std::uint8_t* key_record, std::uint8_t* record) override {
    MDB_val key = value(key_record, kPlan.length), data;
    mdb(mdb_get(txn_, records_, &key, &data), "mdb_get");
    // LMDB hands out a pointer into its map, good only until the next write or the end of the
    // transaction, hence the copy.
    std::memcpy(record, data.mv_data, kRecordLength);
  }
  void walk(std::string_view prefix, std::size_t count, std::uint8_t* record) override {
    MDB_cursor* cursor = nullptr;
    mdb(mdb_cursor_open(txn_, indexes_[0], &cursor), "mdb_cursor_open");
    struct Close {
      MDB_cursor* c;
      ~Close() { mdb_cursor_close(c); }
    } closer{cursor};
    // The prefix must come in upper case: the index keys are upper-cased and LMDB compares bytes.
    MDB_val key = value(prefix.data(), prefix.size()), plan;
    MDB_cursor_op op = MDB_SET_RANGE;
    // The first step finds the first key not below the prefix, the others move on one entry, plans
    // under the same key included: for 200 records, one search and 199 moves.
    for (std::size_t i = 0; i < count; ++i, op = MDB_NEXT) {
      mdb(mdb_cursor_get(cursor, &key, &plan, op), "mdb_cursor_get");
      MDB_val data;
      mdb(mdb_get(txn_, records_, &plan, &data), "mdb_get");
      std::memcpy(record, data.mv_data, kRecordLength);
      need(hasPrefix(record, prefix), "LMDB walk left its prefix");
    }
  }
  void replace(const std::uint8_t* changed, std::uint8_t* old) override {
    Write w(*this);
    MDB_val key = value(changed, kPlan.length), data;
    mdb(mdb_get(txn_, records_, &key, &data), "mdb_get");
    // The old record is copied out before any change, as the index keys to delete are made from
    // it.
    std::memcpy(old, data.mv_data, kRecordLength);
    for (int i = 0; i < 3; ++i) {
      auto k = indexKey(old, i);
      MDB_val ik = value(k.data(), kIndexFields[i].length), plan = value(old, kPlan.length);
      // Giving the plan as well removes that one entry; without it all plans under the key would
      // go.
      mdb(mdb_del(txn_, indexes_[i], &ik, &plan), "mdb_del index");
    }
    data = value(changed, kRecordLength);
    mdb(mdb_put(txn_, records_, &key, &data, 0), "mdb_put record");
    putIndexes(changed);
    w.done();
  }
  double megabytes() const override { return fileMegabytes(path_); }
  std::size_t count() override {
    // Opens a transaction of its own, so it must not be called between begin() and commit().
    // Aborting a read transaction merely releases it.
    begin(false);
    MDB_stat st;
    mdb(mdb_stat(txn_, records_, &st), "mdb_stat");
    mdb_txn_abort(txn_);
    txn_ = nullptr;
    return st.ms_entries;
  }

 private:
  static constexpr Field kIndexFields[3] = {kName, kCarrier, kPolicy};

  // A write outside begin()/commit() commits on its own.
  struct Write {
    LmdbPeer& peer;
    bool own;
    // Joins the caller's transaction if there is one; otherwise the record and its index entries
    // are committed together by done(), or dropped together by the destructor after an exception.
    explicit Write(LmdbPeer& p) : peer(p), own(p.txn_ == nullptr) {
      if (own) peer.begin(true);
    }
    void done() {
      if (own) peer.commit();
      own = false;
    }
    ~Write() {
      // After a failed commit own is still true but txn_ is already null, so nothing is aborted
      // twice.
      if (own && peer.txn_) {
        mdb_txn_abort(peer.txn_);
        peer.txn_ = nullptr;
      }
    }
  };

  // The field as the record store keys it: fixed width, letters upper-cased.
  static std::array<char, 32> indexKey(const std::uint8_t* r, int i) {
    // Room for the longest indexed field, the 30-byte name; callers pass the field's length, so
    // the zeros behind it never reach the index.
    std::array<char, 32> k{};
    const Field f = kIndexFields[i];
    for (std::size_t j = 0; j < f.length; ++j)
      k[j] = static_cast<char>(std::toupper(static_cast<unsigned char>(r[f.offset + j])));
    return k;
  }
  void putIndexes(const std::uint8_t* r) {
    for (int i = 0; i < 3; ++i) {
      auto k = indexKey(r, i);
      MDB_val ik = value(k.data(), kIndexFields[i].length), plan = value(r, kPlan.length);
      mdb(mdb_put(txn_, indexes_[i], &ik, &plan, 0), "mdb_put index");
    }
  }

  std::string path_;
  MDB_env* env_ = nullptr;
  MDB_txn* txn_ = nullptr;
  MDB_dbi records_ = 0;
  MDB_dbi indexes_[3] = {};
};

}  // namespace

std::unique_ptr<Peer> MakeSqlitePeer(const std::string& path, SqliteSetup setup) {
  return std::make_unique<SqlitePeer>(path, setup);
}
std::unique_ptr<Peer> MakeLmdbPeer(const std::string& path) {
  return std::make_unique<LmdbPeer>(path);
}

}  // namespace halv::bench
