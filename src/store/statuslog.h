// The engine's status log "ISAMSTAT.LOG" in the process's current directory, and the path
// taken when the engine meets an inconsistency it cannot survive.
#pragma once

#include <string>

namespace halv::store {

inline constexpr const char* kStatusLogName = "ISAMSTAT.LOG";

// Appends one entry: asctime text of now (ends in a line break), a tab, the message, then
// ": code" when code is not 0, and a line break. If the log cannot be opened, shows
// "\nRecord manager status log failure: %s (%d)\n" and ends the process with code 10.
void WriteStatusLog(const std::string& message, int code = 0);

// Shows "Unexpected internal record manager error #%d (code=%d)" with the caption " ",
// logs it and ends the process with `number` as its exit code.
[[noreturn]] void FatalEngineError(int number, int code);

}  // namespace halv::store
