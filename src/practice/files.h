// The files of the practice database: their numbers, record lengths and keys, and how a
// practice record is kept in our keyed record store.
//
// The practice database numbers each file and its keys in one sequence: a file's own number
// is the number of its data file, the numbers right after it are its keys (file 268 has
// keys 269 ... 275). We build the six files the interface program writes, with the keys it
// searches by; every other number of the practice system has no file here, and opening it
// fails as a missing file does.
//
// Stored form. Callers see practice records exactly as the record layouts give them
// (records.h): little-endian integers, zero-terminated texts. Integers in little-endian
// order do not sort as numbers byte by byte, so every record is kept in the record store
// with a "key tail" appended: each integer key part again, big-endian with its sign bit
// flipped, so that unsigned byte comparison orders it as a signed number. The engine's
// indexes are built over the text parts in the record and the integer parts in the tail.
// The tail is written by the library on every add and rewrite and never shown to callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "store/isam.h"

namespace halv::practice {

// File and key numbers of the files we build.
enum : int {
  kProcedureFile = 1,       // procedure codes
  kProcedureCodeKey = 4,    //   code text (10 bytes)
  kCoverageFile = 34,       // coverage of a plan by procedure code range
  kCoveragePlanKey = 35,    //   plan number (4 bytes), duplicates: used as a set
  kEmployerFile = 36,       // employer of a plan
  kEmployerNumberKey = 37,  //   record kind (1 byte, 0) + employer number (5 bytes)
  kPaymentFile = 68,        // payment table of a plan
  kPaymentKey = 69,         //   plan number (4) + procedure code (10)
  kFeeFile = 106,           // fees and fee schedule names
  kFeeKey = 107,            //   procedure number (4) + fee schedule number (2)
  kPlanFile = 268,          // insurance plan
  kPlanNumberKey = 269,     //   plan number (4 bytes)
  kHalvicNumberKey = 275,   //   Halvic plan number (8 bytes), duplicates, empty not indexed
};

// One part of a key: bytes of the record at `offset`. A text part is compared byte by byte
// as stored; an integer part (1, 2 or 4 bytes, little-endian, signed) sorts as a number.
struct KeyPart {
  std::uint16_t offset = 0;
  std::uint16_t length = 0;
  bool integer = false;
};

struct PracticeKey {
  int number = 0;
  bool duplicates = false;  // several records may share the value
  bool skip_empty = false;  // a record whose key bytes are all zero is not in this key
  std::span<const KeyPart> parts;
  // Bytes of a key value as callers lay it out: the parts one after the other.
  std::uint16_t valueLength() const;
};

struct PracticeFile {
  int number = 0;
  const char* set_name = "";     // file set name in the database folder ("kv0268")
  const char* description = "";  // for messages ("insurance plan")
  std::uint16_t record_length = 0;
  // The record carries its own unique number at offset 2 (plan, employer): given on add,
  // never given twice.
  bool numbered = false;
  std::span<const PracticeKey> keys;

  // Record length in the record store: the practice record and its key tail.
  std::uint16_t storedLength() const;
  // The key with this number; nullptr when it is not a key of this file.
  const PracticeKey* key(int key_number) const;
  // Position of the key among the file's keys (its engine index is data number + 1 + it).
  int keyIndex(const PracticeKey& key) const;
  // The engine's description of the file set, with `name_prefix` (the database folder with
  // its final "/") in front of the set name. The index definitions are shared static data.
  store::FileSetDefinition definition(const std::string& name_prefix, bool shared) const;
};

// Every file of the practice database we build, in file number order.
std::span<const PracticeFile> PracticeFiles();

// The file whose data file or one of whose keys has `number`; nullptr when we build none.
// A key number opens its file (107 opens the fee file 106).
const PracticeFile* FindPracticeFile(int number);

// What describes a file in messages: our description, or "practice file N".
std::string PracticeFileDescription(int number);

// The longest key value of any practice file, in bytes (callers size search buffers by it).
inline constexpr std::size_t kLongestKeyValue = 14;

// The stored form of practice record `record` (file.record_length bytes) into `stored`
// (file.storedLength() bytes): the record, then its key tail.
void ToStored(const PracticeFile& file, const void* record, std::uint8_t* stored);

// A key value as callers lay it out (key.valueLength() bytes, little-endian integers) turned
// into the engine's key bytes: integer parts big-endian with the sign bit flipped.
void ToSearchKey(const PracticeKey& key, const void* value, std::uint8_t* out);

// A prefix length in key-value bytes cut back to whole parts: an integer part that is only
// partly inside the prefix cannot be compared as a number, so it is left out.
std::uint16_t WholePartsPrefix(const PracticeKey& key, int prefix_length);

// The engine key of a stored record for `key` (used to tell whether a record still carries
// the key it was found by).
void StoredKey(const PracticeFile& file, const PracticeKey& key, const std::uint8_t* stored,
               std::uint8_t* out);

// Name of the file of unique record numbers in the database folder.
inline constexpr char kNumberFileName[] = "kvnumber";

}  // namespace halv::practice
