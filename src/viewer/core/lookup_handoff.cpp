/*
 * Carries a plan id and a few fixed requests from one start of the viewer to another. The id
 * travels through the setting and the channel line carries only the request, so the id has to be
 * stored before the look-up line is sent.
 */
#include "viewer/core/lookup_handoff.h"

#include "common/settings.h"
#include "viewer/core/commands.h"

namespace halv::viewer {

namespace {

constexpr char kSection[] = "GENERAL";
constexpr char kKey[] = "HalvLookupID";
constexpr char kIni[] = "KELVORA.INI";
constexpr std::size_t kLookupBuffer = 49;
constexpr std::size_t kLookupIdLength = 7;

}  // namespace

std::string PendingLookupId(std::string_view command_line) {
  if (command_line.empty() || command_line.front() != '[') return {};
  // Takes what follows the bracket, up to seven characters: "[1234567]" gives "1234567".
  return std::string(command_line.substr(1, kLookupIdLength));
}

bool StoreLookupId(std::string_view id) {
  std::string value(id);
  return WriteSetting(kSection, kKey, value.c_str(), kIni) == 1;
}

std::string ReadLookupId() {
  char buffer[kLookupBuffer] = {};
  std::size_t n = ReadSetting(kSection, kKey, "", buffer, sizeof buffer, kIni);
  return std::string(buffer, n);
}

std::string ChannelLine(ChannelRequest request) {
  switch (request) {
    case ChannelRequest::Front:
      return "FRONT\n";
    case ChannelRequest::LookUp:
      return "COMMAND " + std::to_string(kCmdLookUp) + "\n";
    case ChannelRequest::ClearPlan:
      return "COMMAND " + std::to_string(kCmdClearPlan) + "\n";
  }
  return {};
}

std::optional<ChannelRequest> ParseChannelLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Comparing with ChannelLine's own output keeps sender and receiver in one spelling. A new
  // request must join this list as well as that switch, or it is never recognised.
  for (ChannelRequest r :
       {ChannelRequest::Front, ChannelRequest::LookUp, ChannelRequest::ClearPlan}) {
    std::string expected = ChannelLine(r);
    expected.pop_back();
    if (line == expected) return r;
  }
  return std::nullopt;
}

}  // namespace halv::viewer
