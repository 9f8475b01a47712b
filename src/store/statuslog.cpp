/*
 * Builds a status log entry as one string in memory, writes it with a single append, and ends the
 * process if the log cannot be opened.
 */
#include "store/statuslog.h"

#include <cstdio>
#include <cstdlib>

#include "common/ui.h"
#include "platform/atomic_file.h"
#include "platform/locale.h"

namespace halv::store {

void WriteStatusLog(const std::string& message, int code) {
  std::string entry = platform::localTimeStamp();  // "Www Mmm dd hh:mm:ss yyyy\n"
  entry += '\t';
  entry += message;
  // 0 stands for no code, so nothing is added; 14 would add ": 14".
  if (code != 0) entry += ": " + std::to_string(code);
  entry += '\n';
  // One append keeps entries of several processes whole.
  platform::WriteOutcome out = platform::appendToFile(kStatusLogName, entry);
  if (out.open != platform::FileStatus::Ok) {
    char text[512];
    std::snprintf(text, sizeof text, "\nRecord manager status log failure: %s (%d)\n",
                  kStatusLogName, out.os_error);
    userInterface().message(" ", text, Icon::Error, Buttons::Ok);
    // Callers never regain control: a rebuild reporting rejected keys stops before markSound, so
    // its data file keeps the update flag.
    std::exit(10);
  }
}

}  // namespace halv::store
