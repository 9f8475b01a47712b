/*
 * Composes the version line from build constants and answers a version or help request on stdout;
 * an empty result tells the caller to carry on starting.
 */
#include "common/version.h"

#include <cstdio>
#include <cstring>

#include "common/build_info.h"

namespace halv {

std::string_view ProjectVersion() { return HALV_PROJECT_VERSION; }

std::string_view BuildCommit() { return HALV_BUILD_COMMIT; }

std::string VersionText(std::string_view program) {
  std::string text(program);
  text += ' ';
  text += ProjectVersion();
  text += " (commit ";
  text += BuildCommit();
  text += ')';
  return text;
}

std::optional<int> AnswerVersionOrHelp(int argc, const char* const* argv, std::string_view program,
                                       std::string_view usage) {
  // Only argv[1] counts; a "--help" further along is not answered here.
  if (argc < 2 || argv[1] == nullptr) return std::nullopt;
  const char* first = argv[1];
  std::string text;
  if (std::strcmp(first, "--version") == 0) {
    text = VersionText(program) + "\n";
  } else if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) {
    text = usage;
    // The empty test comes first because back() on an empty string is undefined.
    if (text.empty() || text.back() != '\n') text += '\n';
  } else {
    return std::nullopt;
  }
  // A closed or full stdout is a failure, not an answer.
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // fwrite may only fill the buffer, so a write error can first show at the flush.
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace halv
