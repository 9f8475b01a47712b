// Unique record numbers of the plan and employer files: never given twice, also not after
// the record that had the highest number was deleted.
//
// The last number given per file is kept in the file "kvnumber" of the database folder:
// bytes 0-7 "KVNUMBER", 8-9 layout version 1, then from byte 16 one 32-bit little-endian
// number per numbered file, in the order of PracticeFiles() (employer, plan). The file is
// read and written under a one-byte lock (offset 0xFFFBFFFF), so workstations that add at
// the same moment get different numbers. A missing or damaged file is made anew: the next
// number is then still above every number on file, because it is never below the highest
// live number + 1.
#pragma once

#include <cstdint>
#include <string>

namespace halv::practice {

// Gives the next number of numbered file `file_number` into `out`: one above both the last
// number given and `highest_live`. 0 on success; 12 when the file cannot be made, read or
// written, 42 when its lock stays taken for seconds, 48 when the numbers are used up.
int NextRecordNumber(const std::string& folder, int file_number, std::int32_t highest_live,
                     std::int32_t& out);

// Makes the number file of a new database (no number given yet). 0, or 12 when it exists or
// cannot be written.
int CreateNumberFile(const std::string& folder);

}  // namespace halv::practice
