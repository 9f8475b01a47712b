// The engine's status log "ISAMSTAT.LOG" in the process's current directory.
#pragma once

#include <string>

namespace halv::store {

inline constexpr const char* kStatusLogName = "ISAMSTAT.LOG";

// Appends one entry: asctime text of now (ends in a line break), a tab, the message, then
// ": code" when code is not 0, and a line break. If the log cannot be opened, shows
// "\nRecord manager status log failure: %s (%d)\n" and ends the process with code 10.
// A write that fails once the log is open is not reported: the entry is lost, the process
// goes on.
void WriteStatusLog(const std::string& message, int code = 0);

}  // namespace halv::store
