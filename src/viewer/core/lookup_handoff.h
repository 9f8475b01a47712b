// Handing a plan to look up to the viewer: the "[" argument, the setting HalvLookupID, and
// the messages a second start sends over the single-instance channel "HALVIC".
//
// Channel protocol (text lines ending in "\n", at most kChannelLineMax bytes each):
//   "FRONT"        restore the window when minimised, else bring it to the front
//   "COMMAND 500"  look up the plan named by HalvLookupID
//   "COMMAND 32795" clear the plan shown
// The first viewer answers every line it understood with "OK". Anything else is ignored:
// the channel carries no other command, so nobody can drive the viewer through it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halv::viewer {

inline constexpr std::string_view kChannelName = "HALVIC";
inline constexpr std::string_view kInstanceMutexName = "KELVORA_HALVICVIEWER_MUTEX";
inline constexpr std::size_t kChannelLineMax = 64;

// The plan id a command line hands over: when it begins with "[", the characters after it,
// at most 7 (no closing bracket is looked for); else empty.
std::string PendingLookupId(std::string_view command_line);

// HalvLookupID in section "GENERAL" of "KELVORA.INI" (user hive first): write and read
// (buffer of 49 characters, default empty).
bool StoreLookupId(std::string_view id);
std::string ReadLookupId();

enum class ChannelRequest { Front, LookUp, ClearPlan };

std::string ChannelLine(ChannelRequest request);  // with its "\n"
// The request a received line (without "\n", a trailing "\r" allowed) stands for.
std::optional<ChannelRequest> ParseChannelLine(std::string_view line);
inline constexpr std::string_view kChannelAnswer = "OK";

}  // namespace halv::viewer
