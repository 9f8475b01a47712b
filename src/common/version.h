// The project's version and the commit a program was built from, and the answer every
// program gives to "--version" and "--help".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halv {

// "0.1.0": the project's version, as the package carries it.
std::string_view ProjectVersion();

// The commit the build comes from (12 hex digits), or "unknown" for a source without git.
std::string_view BuildCommit();

// "<program> 0.1.0 (commit 7ba93f2c1d3e)".
std::string VersionText(std::string_view program);

// When the first argument is "--version", or "--help" or "-h", prints the version text or
// `usage` on stdout and returns the exit code 0; otherwise nothing. Called before anything
// else of a program starts (Qt in particular), so it answers with or without a display.
std::optional<int> AnswerVersionOrHelp(int argc, const char* const* argv, std::string_view program,
                                       std::string_view usage);

}  // namespace halv
