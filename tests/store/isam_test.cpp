// Record operations: results, error codes and the byte layout they leave on disk.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <array>
#include <filesystem>
#include <fstream>

#include "store/engine.h"
#include "store/format.h"
#include "store/isam.h"
#include "store/plan/database.h"
#include "store_fixture.h"

namespace halv::test {
namespace {
using namespace halv::store;
using fmt::getU16;
using fmt::getU32;

// An empty result means the range runs past the end of the file, so a comparison with expected
// bytes fails. The file is read anew on each call, which lets a test look at it between two engine
// calls, with the set still open.
std::vector<std::uint8_t> bytesAt(const std::string& file, std::size_t off, std::size_t n) {
  std::string all = readFile(file);
  if (all.size() < off + n) return {};
  return std::vector<std::uint8_t>(all.begin() + static_cast<long>(off),
                                   all.begin() + static_cast<long>(off + n));
}

std::uint32_t u32At(const std::string& file, std::size_t off) {
  return getU32(bytesAt(file, off, 4).data());
}
std::uint16_t u16At(const std::string& file, std::size_t off) {
  return getU16(bytesAt(file, off, 2).data());
}

// Opening for both reading and writing keeps the rest of the file and requires that it exists. The
// flush comes before the last check so that a failed write shows here and not at a later open.
// ASSERT_TRUE leaves just this function, so the calling test goes on after a failure.
void patch(const std::string& file, std::size_t off, const std::vector<std::uint8_t>& bytes) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f) << file;
  f.seekp(static_cast<std::streamoff>(off));
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(f.flush()) << file;
}

using IsamTest = EngineTest;

// The fixture has already started the engine, hence the first error. It has to be shut down before
// the bad file counts can be tried.
TEST_F(IsamTest, InitErrors) {
  EXPECT_EQ(plan::InitPlanEngine(), kAlreadyStarted);
  ASSERT_EQ(ShutISAM(), 0);
  // Two upper bounds have separate codes: 1025 breaks the outer limit, while 1022 stays within
  // that one and breaks the lower, usable one.
  struct Case {
    int files, expected;
  } cases[] = {{-1, kBadFileCount}, {1025, kFileCountOverLimit}, {1022, kFileCountOverUsable}};
  for (const auto& c : cases) EXPECT_EQ(InitISAM(6, c.files, 32), c.expected) << c.files;
  // None of the refused starts may leave a half started engine behind: calls still answer that it
  // is not started, and the proper start that follows succeeds.
  EXPECT_EQ(SetLockMode(0), kNotStarted);
  ASSERT_EQ(plan::InitPlanEngine(), 0);
}

// Where the first record goes, for each record length of the plan database.
TEST_F(IsamTest, FirstRecordPositionByRecordLength) {
  // The first record goes to the smallest multiple of its length that is not below 128, the size
  // of the header. Length 48 gives 3 * 48 = 144 because 96 is too small; 37 gives 4 * 37 = 148
  // because 111 is too small; 128 fits exactly. Record positions are therefore multiples of the
  // length.
  struct Case {
    std::uint16_t length;
    std::uint32_t first;
  } cases[] = {{128, 128}, {48, 144},  {62, 186}, {140, 140}, {286, 286}, {888, 888},
               {422, 422}, {116, 232}, {37, 148}, {14, 140},  {167, 167}, {33, 132}};
  int n = 0;
  for (const auto& c : cases) {
    PlainSet set(path("r" + std::to_string(c.length)), n, c.length, kModeShared);
    ASSERT_EQ(CreateFileSet(set.def), 0);
    std::vector<std::uint8_t> rec(c.length, 'a');
    ASSERT_EQ(InsertRecord(n, rec.data()), 0);
    EXPECT_EQ(CurrentRecordPosition(n), c.first) << c.length;
    ASSERT_EQ(CloseFileSet(set.def), 0);
    std::string dat = path("r" + std::to_string(c.length) + ".dat");
    // The logical end is the offset of the last byte in use, not of the first free one. For length
    // 48 that is 144 + 48 - 1 = 191 in a file of 192 bytes.
    EXPECT_EQ(u32At(dat, fmt::kLogicalEnd), c.first + c.length - 1);
    EXPECT_EQ(readFile(dat).size(), c.first + c.length);
    ++n;
  }
}

TEST_F(IsamTest, DataHeaderAndDeletedChainBytes) {
  NotesSet set(path("notes"));
  ASSERT_EQ(CreateFileSet(set.def), 0);
  const std::string dat = path("notes.dat");
  // With no record yet, both values are 143, one byte short of the first slot at 144, so an append
  // at the end plus one lands on the record grid.
  EXPECT_EQ(u32At(dat, 0), 143u);
  EXPECT_EQ(u32At(dat, 8), 143u);
  EXPECT_EQ(u16At(dat, 40), 0x81);
  EXPECT_EQ(u16At(dat, 42), 0);
  EXPECT_EQ(u16At(dat, 44), 48);
  EXPECT_EQ(u16At(dat, 46), 128);
  EXPECT_EQ(u16At(dat, 48), kModeShared);
  EXPECT_EQ(u16At(dat, 64), 0);
  EXPECT_EQ(ActiveRecordCount(11), 0);

  auto a = NotesSet::record("A"), b = NotesSet::record("B"), c = NotesSet::record("C");
  ASSERT_EQ(InsertRecord(11, a.data()), 0);
  EXPECT_EQ(CurrentRecordPosition(11), 144u);
  ASSERT_EQ(InsertRecord(11, b.data()), 0);
  EXPECT_EQ(CurrentRecordPosition(11), 192u);
  EXPECT_EQ(ActiveRecordCount(11), 2);

  std::vector<std::uint8_t> buf(48);
  std::vector<std::uint8_t> key(7);
  // The key of index 12 is the first 7 bytes of the record. The search is needed because
  // DeleteCurrent takes no position: it deletes whatever record the last successful call on the
  // set made current.
  std::memcpy(key.data(), a.data(), 7);
  ASSERT_EQ(FindEqual(12, key.data(), buf.data()), 0);
  ASSERT_EQ(DeleteCurrent(11), 0);
  std::memcpy(key.data(), b.data(), 7);
  ASSERT_EQ(FindEqual(12, key.data(), buf.data()), 0);
  ASSERT_EQ(DeleteCurrent(11), 0);
  EXPECT_EQ(ActiveRecordCount(11), 0);
  // Deleted slots form a chain, last in, first out. A at 144 went first, so its link is 0, the end
  // of the chain. B at 192 went second, so its link is 144 and the header points to 192. A deleted
  // slot holds 0xFF in its first byte and the link in the next four.
  EXPECT_EQ(u32At(dat, 4), 192u);  // head: the most recently deleted
  EXPECT_EQ(bytesAt(dat, 192, 1)[0], 0xFF);
  EXPECT_EQ(u32At(dat, 193), 144u);
  EXPECT_EQ(bytesAt(dat, 144, 1)[0], 0xFF);
  EXPECT_EQ(u32At(dat, 145), 0u);
  EXPECT_EQ(bytesAt(dat, 151, 41), std::vector<std::uint8_t>(41, 'x'));  // rest left as it was

  // An insert takes the head of the chain before it extends the file: C lands in B's old slot at
  // 192, and the header takes over the link stored there, 144.
  ASSERT_EQ(InsertRecord(11, c.data()), 0);
  EXPECT_EQ(CurrentRecordPosition(11), 192u);
  EXPECT_EQ(u32At(dat, 4), 144u);
  EXPECT_EQ(ActiveRecordCount(11), 1);
}

TEST_F(IsamTest, IndexHeadersAndSlotLayout) {
  EmployerSet set(path("halve"));
  ASSERT_EQ(CreateFileSet(set.def), 0);
  auto r = EmployerSet::record("1234567", "acme", "CAR001", "pol9");
  ASSERT_EQ(InsertRecord(1, r.data()), 0);
  // The close comes before the headers are read because the update flag at offset 56 is checked
  // below and has to be seen in its closed state.
  ASSERT_EQ(CloseFileSet(set.def), 0);
  const std::string idx = path("halve.idx");
  // The second length is the 30 bytes of the name plus a 4 byte record position, which keeps
  // entries with equal names apart. The plan number is unique and needs no such suffix, so its
  // length is the bare 7.
  const std::uint16_t key_lengths[4] = {7, 34, 10, 14};
  for (int k = 0; k < 4; ++k) {
    // The index members share one file. Their headers stand 128 bytes apart at its start, and each
    // holds its member number at 70 and its own offset at 80.
    std::size_t h = 128u * k;
    EXPECT_EQ(u16At(idx, h + 40), 0x81);
    EXPECT_EQ(u16At(idx, h + 42), 4096);
    EXPECT_EQ(u16At(idx, h + 64), 1);
    EXPECT_EQ(u16At(idx, h + 66), key_lengths[k]);
    EXPECT_EQ(u16At(idx, h + 68), 3);
    EXPECT_EQ(u16At(idx, h + 70), k);
    EXPECT_EQ(u32At(idx, h + 80), 128u * k);
    EXPECT_EQ(bytesAt(idx, h + 58, 1)[0], k == 0 ? 0 : 1);
  }
  EXPECT_EQ(bytesAt(idx, 56, 1)[0], 0);  // closed properly
  // Four leaves, one per member, from the node size on.
  std::string all = readFile(idx);
  // The headers fill just 4 * 128 = 512 bytes, but nodes start at multiples of the node size, so
  // the first 4096 bytes are set aside for them and four leaves follow.
  ASSERT_EQ(all.size(), 4096u * 5);
  std::array<bool, 4> seen{};
  for (std::size_t node = 4096; node < all.size(); node += 4096) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(all.data()) + node;
    EXPECT_EQ(getU32(p + 0), 0u);
    EXPECT_EQ(getU32(p + 4), 0u);
    EXPECT_EQ(getU16(p + 8), 1);
    EXPECT_EQ(p[17], 1);
    int member = p[16];
    // The member number comes from the file and is used as an index on the next line, so a bad one
    // must stop the test here.
    ASSERT_LT(member, 4);
    seen.at(member) = true;
    if (member == 0) {
      // The record is 286 bytes long, more than 128, so the first one stands at 286. In the unique
      // index the position comes before the key.
      EXPECT_EQ(getU32(p + 18), 286u);  // position, little-endian, then the key
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 22), 7), "1234567");
    }
    if (member == 1) {
      std::string key(reinterpret_cast<const char*>(p + 18), 30);
      // The record was given "acme"; the entry holds it in upper case and padded with blanks to
      // 30. Conversion happens on the way into the index, so searches have to convert their key in
      // the same way.
      EXPECT_EQ(key, pad("ACME", 30));
      // With the most significant byte first, a plain byte comparison of whole entries sorts equal
      // names by record position.
      EXPECT_EQ(fmt::getU32BE(p + 18 + 30), 286u);  // suffix, most significant byte first
    }
  }
  for (bool s : seen) EXPECT_TRUE(s);
}

TEST_F(IsamTest, RefusesOtherFormatVersion) {
  NotesSet set(path("notes"));
  create(set.def);
  // The field is little-endian: this turns the 0x81 written at creation into 0x80.
  patch(path("notes.dat"), 40, {0x80, 0x00});
  EXPECT_EQ(OpenFileSet(set.def), kBadVersion);
  // A failed open must leave the definition without a number, as if the open had not been tried.
  EXPECT_EQ(set.def.assigned_number, -1);
}

TEST_F(IsamTest, OpenChecksFilesAgainstDefinition) {
  EmployerSet set(path("halve"));
  create(set.def);
  {
    // Each block takes a fresh definition over the same files and spoils one thing, so the error
    // code can be traced to that change.
    EmployerSet fewer(path("halve"));
    fewer.def.index_count = 3;
    EXPECT_EQ(OpenFileSet(fewer.def), kIndexCountMismatch);
  }
  {
    EmployerSet longer(path("halve"));
    longer.idx[0].segments[0].length = 8;
    // Segment length and key length change together, so the definition still agrees with itself
    // and the mismatch is with the header on disk.
    longer.idx[0].key_length = 8;
    EXPECT_EQ(OpenFileSet(longer.def), kIndexDefinitionMismatch);
  }
  {
    EmployerSet bad_mode(path("halve"));
    bad_mode.idx[1].segments[0].mode = 5;
    EXPECT_EQ(OpenFileSet(bad_mode.def), kUnknownSegmentMode);
  }
  {
    EmployerSet missing(path("nothere"));
    EXPECT_EQ(OpenFileSet(missing.def), kCannotOpen);
  }
  {
    // A set takes a run of numbers, the data file first and then its four keys. Starting at 48 the
    // run would end at 52, beyond the numbers this engine was started with.
    EmployerSet out_of_range(path("halve"), 48);
    EXPECT_EQ(OpenFileSet(out_of_range.def), kBadFileNumber);
  }
  ASSERT_EQ(OpenFileSet(set.def), 0);
  EXPECT_EQ(set.def.assigned_number, 1);
  // The open employer set holds the numbers 1 to 5, so a data file at 3 collides even though its
  // name is different.
  NotesSet clash(path("notes"), 3);  // number 3 is one of the employer set's keys
  EXPECT_EQ(CreateFileSet(clash.def), kFileNumberInUse);
  EmployerSet again(path("other"), 10);
  EXPECT_EQ(CreateFileSet(again.def), 0);
  EXPECT_EQ(CloseFileSet(again.def), 0);
  // The close has released the numbers from 10 on, so what stops the second creation is the files
  // on disk. An existing set is not overwritten.
  EXPECT_EQ(CreateFileSet(again.def), kFileExists);
  ASSERT_EQ(CloseFileSet(set.def), 0);
  EXPECT_EQ(set.def.assigned_number, -1);
}

TEST_F(IsamTest, UpdateFlagMarksUnfinishedChanges) {
  EmployerSet set(path("halve"));
  create(set.def);
  SetMarkUpdates(true);
  ASSERT_EQ(OpenFileSet(set.def), 0);
  auto r = EmployerSet::record("0000001", "A");
  ASSERT_EQ(InsertRecord(1, r.data()), 0);
  EXPECT_EQ(bytesAt(path("halve.dat"), 56, 1)[0], 0xFF);
  EXPECT_EQ(bytesAt(path("halve.idx"), 56, 1)[0], 0xFF);
  // A copy taken now is what a crash would leave: it refuses to open.
  TempDir copy;
  writeFile(copy.file("halve.dat"), readFile(path("halve.dat")));
  writeFile(copy.file("halve.idx"), readFile(path("halve.idx")));
  // The copy gets numbers from 20 on because the set it was taken from is still open under 1 to 5.
  EmployerSet crashed(copy.file("halve"), 20);
  EXPECT_EQ(OpenFileSet(crashed.def), kNotClosedProperly);
  ASSERT_EQ(CloseFileSet(set.def), 0);
  SetMarkUpdates(false);
  EXPECT_EQ(bytesAt(path("halve.dat"), 56, 1)[0], 0);
  EXPECT_NE(u32At(path("halve.dat"), 112), 0u);
  EXPECT_EQ(bytesAt(path("halve.idx"), 56, 1)[0], 0);

  // Without the writer's request an in-place rewrite leaves the flag alone.
  ASSERT_EQ(OpenFileSet(set.def), 0);
  std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
  // RewriteCurrent needs a current record, which this call sets. Number 1 is the data file itself,
  // so the search goes by physical order and not by a key.
  ASSERT_EQ(FindFirst(1, buf.data()), 0);
  buf[100] = 'Z';
  ASSERT_EQ(RewriteCurrent(1, buf.data()), 0);
  // The flag is read before the close, since a close would clear it and hide that the rewrite had
  // set it.
  EXPECT_EQ(bytesAt(path("halve.dat"), 56, 1)[0], 0);
  ASSERT_EQ(CloseFileSet(set.def), 0);
}

TEST_F(IsamTest, IndexFileFromAnotherEngineNeedsRebuild) {
  EmployerSet set(path("halve"));
  create(set.def);
  // The data file stays as it was; clearing the mark in the index alone is enough to have the set
  // refused. The error is the same as after an unfinished change, as the answer is the same too:
  // rebuild.
  patch(path("halve.idx"), fmt::kMark, {0, 0, 0, 0});
  EXPECT_EQ(OpenFileSet(set.def), kNotClosedProperly);
  EXPECT_NE(statusLog().find("rebuild the file set"), std::string::npos);
  EXPECT_NE(statusLog().find(": 14\n"), std::string::npos);
}

TEST_F(IsamTest, NullKeyIsLeftOutOfItsIndexOnly) {
  EmployerSet set(path("halve"));
  ASSERT_EQ(CreateFileSet(set.def), 0);
  auto r = EmployerSet::record("0000007", "");
  // The 30 name bytes from offset 7 become binary zeros in place of the padding, and that is what
  // makes the key null. The insert still succeeds, and the record stays reachable by plan number,
  // by carrier and in physical order.
  std::memset(r.data() + 7, 0, 30);
  ASSERT_EQ(InsertRecord(1, r.data()), 0);
  std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
  EXPECT_EQ(FindEqual(2, "0000007", buf.data()), 0);
  EXPECT_EQ(FindFirst(1, buf.data()), 0);
  EXPECT_EQ(FindFirst(3, buf.data()), kNoRecord);
  EXPECT_EQ(FindFirst(4, buf.data()), 0);  // carrier index still has it
}

TEST_F(IsamTest, DuplicatesComeBackInPositionOrderAndSearchKeyIsConverted) {
  EmployerSet set(path("halve"));
  ASSERT_EQ(CreateFileSet(set.def), 0);
  // The names differ only in case, so they give the same 30 key bytes and only the position suffix
  // orders them: 286, 572, 858.
  auto a = EmployerSet::record("0000001", "Smith dental");
  auto b = EmployerSet::record("0000002", "SMITH DENTAL");
  auto c = EmployerSet::record("0000003", "smith DENTAL");
  for (auto* r : {&a, &b, &c}) ASSERT_EQ(InsertRecord(1, r->data()), 0);
  std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
  std::vector<std::uint32_t> order;
  ASSERT_EQ(FindFirst(3, buf.data()), 0);
  do order.push_back(CurrentRecordPosition(1));
  while (FindNext(3, buf.data()) == 0);
  EXPECT_EQ(order,
            (std::vector<std::uint32_t>{kEmployerSetRecordLength, 2 * kEmployerSetRecordLength,
                                        3 * kEmployerSetRecordLength}));

  std::uint8_t target[34];
  // The filler shows what the conversion touches: within the 30 name bytes it becomes 'Q', while
  // the last four bytes are cleared.
  std::memset(target, 'q', sizeof target);
  std::memcpy(target, "smith", 5);
  target[5] = 0xE9;  // above 0x7F: unchanged
  ASSERT_EQ(BuildSearchKey(3, target), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(target), 5), "SMITH");
  EXPECT_EQ(target[5], 0xE9);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(target) + 6, 24), std::string(24, 'Q'));
  // A zero suffix sorts before that of a real record, since no record stands at position 0. A
  // search with this key therefore starts ahead of the first duplicate.
  EXPECT_EQ(std::vector<std::uint8_t>(target + 30, target + 34), std::vector<std::uint8_t>(4, 0));
  EXPECT_EQ(BuildSearchKey(9, target), kBadKeyNumber);

  // A prefix search with the first letters in either case finds all three.
  std::uint8_t prefix[34] = {'s', 'm', 'i'};
  ASSERT_EQ(BuildSearchKey(3, prefix), 0);
  ASSERT_EQ(SelectPrefixSet(0), 0);
  int found = 0;
  for (int rc = FirstInPrefixSet(3, prefix, buf.data(), 3); rc == 0;
       rc = NextInPrefixSet(3, buf.data()))
    ++found;
  EXPECT_EQ(found, 3);
  // The loop ends on any error, so this check makes sure that it ran out of matches and did not
  // break off on a failure.
  EXPECT_EQ(LastISAMError(), kNoRecord);
}

TEST_F(IsamTest, PrefixLengthEdges) {
  EmployerSet set(path("halve"));
  ASSERT_EQ(CreateFileSet(set.def), 0);
  for (const char* p : {"1000000", "1000001", "2000000"}) {
    auto r = EmployerSet::record(p, std::string("N") + p);
    ASSERT_EQ(InsertRecord(1, r.data()), 0);
  }
  std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
  ASSERT_EQ(SelectPrefixSet(0), 0);
  // The target sorts after every record here and still the first one comes back: with length 0 its
  // content does not count.
  ASSERT_EQ(FirstInPrefixSet(2, "9999999", buf.data(), 0), 0);  // length 0: first of the index
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), 7), "1000000");
  ASSERT_EQ(FirstInPrefixSet(2, "1000001", buf.data(), 50), 0);  // longer than the key: exact
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), 7), "1000001");
  // A length of 50 is cut to the 7 bytes of the key, so the set holds one record. 2000000 follows
  // in the index but is not part of it.
  EXPECT_EQ(NextInPrefixSet(2, buf.data()), kNoRecord);
  EXPECT_EQ(FirstInPrefixSet(2, "1000002", buf.data(), 50), kNoRecord);
  EXPECT_EQ(FirstInPrefixSet(2, "3", buf.data(), 1), kNoRecord);
}

TEST_F(IsamTest, PrefixSetsKeepTheirOwnPlace) {
  EmployerSet set(path("halve"));
  ASSERT_EQ(CreateFileSet(set.def), 0);
  for (const char* p : {"A000001", "A000002", "A000003", "B000001", "B000002"}) {
    auto r = EmployerSet::record(p, p);
    ASSERT_EQ(InsertRecord(1, r.data()), 0);
  }
  std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
  auto plan = [&] { return std::string(reinterpret_cast<char*>(buf.data()), 7); };
  ASSERT_EQ(SelectPrefixSet(0), 0);
  ASSERT_EQ(FirstInPrefixSet(2, "A", buf.data(), 1), 0);
  ASSERT_EQ(SelectPrefixSet(1), 0);
  ASSERT_EQ(FirstInPrefixSet(2, "B", buf.data(), 1), 0);
  ASSERT_EQ(SelectPrefixSet(0), 0);
  // The search for "B" has moved the current record since, yet set 0 goes on from A000001. Its
  // place is its own and does not depend on the current record.
  ASSERT_EQ(NextInPrefixSet(2, buf.data()), 0);
  EXPECT_EQ(plan(), "A000002");
  ASSERT_EQ(SelectPrefixSet(1), 0);
  ASSERT_EQ(NextInPrefixSet(2, buf.data()), 0);
  EXPECT_EQ(plan(), "B000002");
  // A prefix set is bound to the key that started it. Set 1 was started on key 2, so key 3 is
  // refused and does not silently walk another index.
  EXPECT_EQ(NextInPrefixSet(3, buf.data()), kWrongPrefixKey);
  ASSERT_EQ(SelectPrefixSet(7), 0);
  EXPECT_EQ(NextInPrefixSet(2, buf.data()), kWrongPrefixKey);  // new set: bound to no key
}

TEST_F(IsamTest, NavigationByKeyAndPhysicalOrder) {
  EmployerSet set(path("halve"));
  create(set.def);
  ASSERT_EQ(OpenFileSet(set.def), 0);
  std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
  // Two different answers on an empty set: a step needs a current record to start from, while a
  // search for the first or last just finds none.
  EXPECT_EQ(FindNext(2, buf.data()), kNoCurrentRecord);
  EXPECT_EQ(FindNext(1, buf.data()), kNoCurrentRecord);
  EXPECT_EQ(FindFirst(2, buf.data()), kNoRecord);
  EXPECT_EQ(FindLast(1, buf.data()), kNoRecord);
  // Names in reverse order of plan numbers, so the two indexes disagree.
  const char* plans[] = {"0000001", "0000002", "0000003", "0000004", "0000005"};
  const char* names[] = {"EEE", "DDD", "CCC", "BBB", "AAA"};
  for (int i = 0; i < 5; ++i) {
    auto r = EmployerSet::record(plans[i], names[i]);
    ASSERT_EQ(InsertRecord(1, r.data()), 0);
  }
  auto plan = [&] { return std::string(reinterpret_cast<char*>(buf.data()), 7); };
  ASSERT_EQ(FindEqual(2, "0000003", buf.data()), 0);
  // A step along another index starts from the current record's key in that index, not from where
  // that index was last used.
  ASSERT_EQ(FindNext(3, buf.data()), 0);  // next by name after CCC is DDD
  EXPECT_EQ(plan(), "0000002");
  ASSERT_EQ(FindNext(2, buf.data()), 0);  // next by number after 2 is 3
  EXPECT_EQ(plan(), "0000003");
  ASSERT_EQ(DeleteCurrent(1), 0);
  // The deleted record leaves its place behind, so a loop can delete and step on without a new
  // search.
  ASSERT_EQ(FindNext(2, buf.data()), 0);  // after the deleted one
  EXPECT_EQ(plan(), "0000004");
  ASSERT_EQ(FindLast(2, buf.data()), 0);
  EXPECT_EQ(FindNext(2, buf.data()), kNoRecord);
  EXPECT_EQ(CurrentRecordPosition(1), 286u * 5);  // stays where it was
  ASSERT_EQ(FindPrevious(2, buf.data()), 0);
  EXPECT_EQ(plan(), "0000004");

  // Physical order skips the deleted record.
  std::vector<std::string> seen;
  for (int rc = FindFirst(1, buf.data()); rc == 0; rc = FindNext(1, buf.data()))
    seen.push_back(plan());
  EXPECT_EQ(seen, (std::vector<std::string>{"0000001", "0000002", "0000004", "0000005"}));
  seen.clear();
  for (int rc = FindLast(1, buf.data()); rc == 0; rc = FindPrevious(1, buf.data()))
    seen.push_back(plan());
  EXPECT_EQ(seen, (std::vector<std::string>{"0000005", "0000004", "0000002", "0000001"}));
  // The walk ended with a failed FindPrevious, which leaves the first record current.
  EXPECT_EQ(CurrentRecordPosition(1), 286u);
  // Number 2 is a key, not a data file. The count of 0 looks like that of an empty file, so the
  // caller has to ask LastFileError to tell the two apart.
  EXPECT_EQ(ActiveRecordCount(2), 0);
  EXPECT_EQ(LastFileError(), kWrongFileKind);
}

TEST_F(IsamTest, DuplicateKeyChangesNothing) {
  EmployerSet set(path("halve"));
  ASSERT_EQ(CreateFileSet(set.def), 0);
  auto a = EmployerSet::record("0000001", "FIRST");
  ASSERT_EQ(InsertRecord(1, a.data()), 0);
  // The bytes are compared as a whole, so a slot taken and given back, or an entry added and
  // removed with a trace in a header, would show as well.
  std::string dat_before = readFile(path("halve.dat"));
  std::string idx_before = readFile(path("halve.idx"));
  auto dup = EmployerSet::record("0000001", "SECOND");
  EXPECT_EQ(InsertRecord(1, dup.data()), kDuplicateKey);
  EXPECT_EQ(ActiveRecordCount(1), 1);
  EXPECT_EQ(readFile(path("halve.dat")), dat_before);
  EXPECT_EQ(readFile(path("halve.idx")), idx_before);
  std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
  std::uint8_t name[34] = {};
  std::memcpy(name, pad("SECOND", 30).data(), 30);
  ASSERT_EQ(SelectPrefixSet(0), 0);
  // The name is allowed to repeat, so it could have been added before the plan number was refused.
  // Comparing 30 bytes leaves out the position suffix and would find such an entry wherever it
  // pointed.
  EXPECT_EQ(FirstInPrefixSet(3, name, buf.data(), 30), kNoRecord);
}

TEST_F(IsamTest, RewriteMovesChangedKeysAndRefusesDuplicates) {
  EmployerSet set(path("halve"));
  ASSERT_EQ(CreateFileSet(set.def), 0);
  auto a = EmployerSet::record("0000001", "ALPHA");
  auto b = EmployerSet::record("0000002", "BETA");
  ASSERT_EQ(InsertRecord(1, a.data()), 0);
  ASSERT_EQ(InsertRecord(1, b.data()), 0);
  std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
  ASSERT_EQ(FindEqual(2, "0000002", buf.data()), 0);
  auto clash = EmployerSet::record("0000001", "BETA");
  EXPECT_EQ(RewriteCurrent(1, clash.data()), kDuplicateKey);
  // The refused rewrite must leave the record under its old key with its old content. The search
  // also makes it current for the rewrite below.
  ASSERT_EQ(FindEqual(2, "0000002", buf.data()), 0);
  EXPECT_EQ(buf, b);

  auto renamed = EmployerSet::record("0000009", "GAMMA");
  ASSERT_EQ(RewriteCurrent(1, renamed.data()), 0);
  EXPECT_EQ(FindEqual(2, "0000002", buf.data()), kNoRecord);
  ASSERT_EQ(FindEqual(2, "0000009", buf.data()), 0);
  // The second record stands at 2 * 286 = 572. A rewrite changes index entries but does not move
  // the record.
  EXPECT_EQ(CurrentRecordPosition(1), 572u);  // in place
  ASSERT_EQ(FindLast(3, buf.data()), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()) + 7, 5), "GAMMA");
  EXPECT_EQ(ActiveRecordCount(1), 2);
}

TEST_F(IsamTest, ManyRecordsSplitNodesAndStayOrdered) {
  EmployerSet set(path("halve"));
  ASSERT_EQ(CreateFileSet(set.def), 0);
  constexpr int kCount = 5000;
  for (int i = 0; i < kCount; ++i) {
    // 7919 and 5000 have no common factor, so the products run through the numbers 0 to 4999 once
    // each, without a duplicate plan number: 0, 2919, 838 and so on. A leaf has room for at most
    // (4096 - 18) / 11 = 370 entries of this key, so the tree needs 14 leaves or more.
    int n = (i * 7919) % kCount;  // scattered order
    char plan[8];
    std::snprintf(plan, sizeof plan, "%07d", n);
    // 97 names for 5000 records give some 51 duplicates of each, so runs of equal names have to
    // survive node splits too.
    auto r = EmployerSet::record(plan, "NAME" + std::to_string(n % 97));
    ASSERT_EQ(InsertRecord(1, r.data()), 0) << i;
  }
  std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
  int count = 0;
  std::string last;
  for (int rc = FindFirst(2, buf.data()); rc == 0; rc = FindNext(2, buf.data())) {
    std::string plan(reinterpret_cast<char*>(buf.data()), 7);
    // Strictly rising keys rule out a record returned twice; together with the count they show
    // that none was lost.
    EXPECT_LT(last, plan);
    last = plan;
    ++count;
  }
  EXPECT_EQ(count, kCount);
  // Delete every other record and walk backwards.
  for (int n = 0; n < kCount; n += 2) {
    char plan[8];
    std::snprintf(plan, sizeof plan, "%07d", n);
    ASSERT_EQ(FindEqual(2, plan, buf.data()), 0);
    ASSERT_EQ(DeleteCurrent(1), 0);
  }
  count = 0;
  for (int rc = FindLast(2, buf.data()); rc == 0; rc = FindPrevious(2, buf.data())) ++count;
  EXPECT_EQ(count, kCount / 2);
  EXPECT_EQ(ActiveRecordCount(1), kCount / 2);
}

#ifndef _WIN32
TEST_F(IsamTest, LockModeRules) {
  EmployerSet set(path("halve"));
  ASSERT_EQ(CreateFileSet(set.def), 0);
  auto a = EmployerSet::record("0000001", "ALPHA");
  ASSERT_EQ(InsertRecord(1, a.data()), 0);
  ASSERT_EQ(SetLockMode(2), 0);
  std::vector<std::uint8_t> buf(kEmployerSetRecordLength);
  // Under lock mode 2 a read locks the record it returns. While that lock is held, the mode cannot
  // be set to 2 again.
  ASSERT_EQ(FindEqual(2, "0000001", buf.data()), 0);
  EXPECT_EQ(SetLockMode(2), kLockModeBusy);
  // Another process cannot read it under lock mode 2, but can without locks.
  std::string dir = dir_.path();
  int rc = runInChild([&] {
    // The child starts with a copy of the parent's engine state. It has to drop that first, or
    // InitPlanEngine would find an engine already started.
    detail::AbandonEngineAfterFork();
    if (plan::InitPlanEngine() != 0) return 1;
    EmployerSet other(dir + "/halve");
    if (OpenFileSet(other.def) != 0) return 2;
    std::vector<std::uint8_t> b(kEmployerSetRecordLength);
    if (FindEqual(2, "0000001", b.data()) != 0) return 3;
    // The same read succeeded a moment ago without locks, so the kLocked that follows comes from
    // the lock mode and not from the file.
    if (SetLockMode(2) != 0) return 4;
    if (FindEqual(2, "0000001", b.data()) != kLocked) return 5;
    return 0;
  });
  EXPECT_EQ(rc, 0);
  // Mode 0 gives up the parent's lock, and the second child can then read the record under mode 2.
  ASSERT_EQ(SetLockMode(0), 0);
  rc = runInChild([&] {
    detail::AbandonEngineAfterFork();
    if (plan::InitPlanEngine() != 0) return 1;
    EmployerSet other(dir + "/halve");
    if (OpenFileSet(other.def) != 0) return 2;
    std::vector<std::uint8_t> b(kEmployerSetRecordLength);
    if (SetLockMode(2) != 0) return 4;
    return FindEqual(2, "0000001", b.data()) == 0 ? 0 : 5;
  });
  EXPECT_EQ(rc, 0);
}
#endif

TEST_F(IsamTest, LockRegionRefusesGrowth) {
  NotesSet set(path("notes"));
  create(set.def);
  // A file grown (sparse) to just below the lock bytes: the next record would reach them.
  const std::uint32_t first = fmt::firstRecordPosition(48);
  // The division rounds down to whole records, so the end stays on the grid: 144 + 89470937 * 48 -
  // 1 = 4294605119. An end off the grid would be refused at the open, before the insert is
  // reached.
  const std::uint32_t logical_end = first + (0xFFFBFFFFu - 100000u - first) / 48 * 48 - 1;
  std::vector<std::uint8_t> end(4);
  fmt::putU32(end.data(), logical_end);
  patch(path("notes.dat"), fmt::kLogicalEnd, end);
  // The file must really reach the logical end, or the open would refuse the header as pointing
  // past the file.
  std::filesystem::resize_file(path("notes.dat"), std::uintmax_t{logical_end} + 1);
  ASSERT_EQ(OpenFileSet(set.def), 0);
  auto r = NotesSet::record("K");
  EXPECT_EQ(InsertRecord(11, r.data()), kLockRegionReached);
}

// The logical end closes the last record placed, which is written before the header: a
// header whose logical end lies off the record grid or past the end of the file is damaged,
// and the next insert would land off the grid or far beyond the data. Such a set is refused
// until it is rebuilt, and the rebuild keeps its records.
TEST_F(IsamTest, RefusesALogicalEndOffTheRecordsOrPastTheFile) {
  struct Case {
    const char* what;
    int records;
    std::uint32_t logical_end;
    // With two records the file has 240 bytes. An end of 211 lies 20 bytes into the second record;
    // 287 is on the grid but would need a third one. In the last case 143 is right for an empty
    // set, and it is the file, cut to 137 bytes, that is too short.
    off_t cut_to;  // 0: the file keeps its length
  } cases[] = {{"inside a record", 2, 144 + 48 + 20 - 1, 0},
               {"past the end of the file", 2, 144 + 3 * 48 - 1, 0},
               {"far past the end of the file", 2, 0x10200, 0},
               {"a file cut inside its header area", 0, 143, 137}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NotesSet set(path("notes"));
    ASSERT_EQ(CreateFileSet(set.def), 0);
    for (int r = 0; r < c.records; ++r)
      ASSERT_EQ(InsertRecord(11, NotesSet::record(std::string(1, 'A' + r)).data()), 0);
    ASSERT_EQ(CloseFileSet(set.def), 0);
    std::vector<std::uint8_t> end(4);
    fmt::putU32(end.data(), c.logical_end);
    patch(path("notes.dat"), fmt::kLogicalEnd, end);
    if (c.cut_to > 0) {
      std::filesystem::resize_file(path("notes.dat"), c.cut_to);
    }
    const std::string before = readFile(path("notes.dat"));
    EXPECT_EQ(OpenFileSet(set.def), kBadHeader);
    // A refused open must not write, so that the rebuild finds the file just as it was.
    EXPECT_EQ(readFile(path("notes.dat")), before);
    ASSERT_EQ(RebuildFileSet(set.def), 0);
    ASSERT_EQ(OpenFileSet(set.def), 0);
    EXPECT_EQ(ActiveRecordCount(11), c.records);
    // The rebuild works the end out anew from the records it finds: 239 for two, 143 for none.
    EXPECT_EQ(u32At(path("notes.dat"), fmt::kLogicalEnd), 144u + c.records * 48 - 1);
    ASSERT_EQ(CloseFileSet(set.def), 0);
    // The cases share one file name, and CreateFileSet refuses existing files, so both have to go
    // before the next round.
    std::remove(path("notes.dat").c_str());
    std::remove(path("notes.idx").c_str());
  }
}

TEST_F(IsamTest, RefusesRecordsThatWouldReadAsDeleted) {
  NotesSet set(path("notes"));
  ASSERT_EQ(CreateFileSet(set.def), 0);
  auto r = NotesSet::record("K");
  // 0xFF in the first byte is the mark of a deleted slot, so such a record would vanish from reads
  // once written. Two leading 0xFE bytes are turned away as well.
  r[0] = 0xFF;
  EXPECT_NE(InsertRecord(11, r.data()), 0);
  r[0] = 0xFE;
  r[1] = 0xFE;
  EXPECT_NE(InsertRecord(11, r.data()), 0);
  EXPECT_EQ(ActiveRecordCount(11), 0);
}

#ifndef _WIN32
TEST_F(IsamTest, ParksFilesWhenHandlesRunOut) {
  std::string dir = dir_.path();
  // The handle limit applies to the whole process, so it is lowered in a child. The child reports
  // through its exit code, with a different number for each step that can fail.
  int rc = runInChild([&]() -> int {
    detail::AbandonEngineAfterFork();
    if (plan::InitPlanEngine() != 0) return 1;
    std::vector<std::unique_ptr<NotesSet>> sets;
    for (int i = 0; i < 12; ++i) {
      // Each notes set uses two numbers, data and key, so the sets start at even numbers: 0, 2 and
      // so on up to 22.
      sets.push_back(std::make_unique<NotesSet>(dir + "/n" + std::to_string(i), i * 2));
      if (CreateFileSet(sets.back()->def) != 0) return 2;
    }
    struct rlimit lim {};
    getrlimit(RLIMIT_NOFILE, &lim);
    // Room for stdio and a handful of our files only.
    int used = 0;
    for (int fd = 0; fd < 64; ++fd)
      if (fcntl(fd, F_GETFD) != -1) ++used;
    lim.rlim_cur = static_cast<rlim_t>(used) + 4;
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0) return 3;
    // Closing and reopening all of them forces parking of the least recently used.
    for (auto& s : sets) CloseFileSet(s->def);
    for (auto& s : sets)
      if (OpenFileSet(s->def) != 0) return 4;
    // Going round the sets in turn makes each insert hit the one used longest ago.
    for (int round = 0; round < 3; ++round)
      for (int i = 0; i < 12; ++i) {
        auto r = NotesSet::record("R" + std::to_string(round) + "-" + std::to_string(i));
        if (InsertRecord(i * 2, r.data()) != 0) return 5;
      }
    // One record per round makes three in each set; fewer would mean that a write was lost on the
    // way.
    for (int i = 0; i < 12; ++i)
      if (ActiveRecordCount(i * 2) != 3) return 6;
    return ShutISAM() == 0 ? 0 : 7;
  });
  EXPECT_EQ(rc, 0);
}
#endif

}  // namespace
}  // namespace halv::test
