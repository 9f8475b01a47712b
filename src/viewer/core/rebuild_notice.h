// A database our engine cannot use until it is rebuilt: index files written by the office's
// earlier programs, or sets left unclosed by an update cut short, refuse to open (the
// engine's 14). Without a word the viewer's searches would simply come back empty, which
// looks like "No Match Found!". The notice tells the user once per run what to do instead.
#pragma once

#include <string_view>

namespace halv::viewer {

inline constexpr std::string_view kRebuildNoticeText =
    "The Halvic database must be rebuilt before it can be used.\n"
    "Start Halvic Update and choose Rebuild, All Files.";

// Installs the notice: the first set of the run that refuses to open with 14 shows
// kRebuildNoticeText (caption "Kelvora Halvic Viewer", warning icon); later ones are quiet.
void InstallRebuildNotice();

// Removes it and forgets whether it was shown (tests).
void RemoveRebuildNotice();

}  // namespace halv::viewer
