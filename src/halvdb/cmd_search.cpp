// halvdb search insurance employer|policy|carrier|number TEXT
// halvdb search managed-care administrator|name|number|carrier|id TEXT
//
// The viewer's plan searches: every line its select dialog would list, tab-separated, one a
// line on stdout; "No Match Found!" and the limit message on stderr. Exit 0 when lines were
// printed, 1 otherwise.
//
// The searches live in the viewer's Qt-free core, which every build has.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "halvdb/registry.h"
#include "halvdb/session.h"
#include "store/plan/filesets.h"
#include "viewer/core/plan_search.h"

namespace halv::halvdb {
namespace {

using viewer::InsuranceSearchMode;
using viewer::ManagedCareSearchMode;

// The list is standard output; it never runs out of room.
class StdoutList : public viewer::ListSink {
 public:
  viewer::AddLineResult add(const std::string& line) override {
    std::printf("%s\n", Latin1ToUtf8(line).c_str());
    return viewer::AddLineResult::Added;
  }
};

// The search text as the single-byte records hold it: UTF-8 characters up to U+00FF become
// their byte, others "?"; bytes that are no UTF-8 stay as they are.
std::string Utf8ToLatin1(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k)
      valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (!valid || length == 1) {
      out += text[i];
      continue;
    }
    const unsigned code =
        length == 2 ? ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu)
                    : 0x100;
    out += code <= 0xFF ? static_cast<char>(code) : '?';
    i += length - 1;
  }
  return out;
}

struct SearchOptions {
  std::string by, text;
};

int RunSearch(bool insurance, const SearchOptions& options) {
  static const std::map<std::string, InsuranceSearchMode> kInsuranceModes{
      {"employer", InsuranceSearchMode::EmployerName},
      {"policy", InsuranceSearchMode::PolicyNumber},
      {"carrier", InsuranceSearchMode::CarrierName},
      {"number", InsuranceSearchMode::PlanNumber}};
  static const std::map<std::string, ManagedCareSearchMode> kManagedCareModes{
      {"administrator", ManagedCareSearchMode::AdministratorName},
      {"name", ManagedCareSearchMode::PlanName},
      {"number", ManagedCareSearchMode::PlanNumber},
      {"carrier", ManagedCareSearchMode::CarrierName},
      {"id", ManagedCareSearchMode::PlanId}};
  const std::string text = Utf8ToLatin1(options.text);
  auto show = [&] {
    StdoutList list;
    const int found =
        insurance ? viewer::SearchInsurancePlans(list, text, kInsuranceModes.at(options.by))
                  : viewer::SearchManagedCarePlans(list, text, kManagedCareModes.at(options.by));
    std::fflush(stdout);
    return found == 1 ? kExitOk : kExitFailure;
  };
  // Each list lives for the whole call: a braced list's array ends with its full expression.
  if (insurance)
    return RunWithPlanFiles({plan::kEmployerFileName, plan::kCarrierFileName}, "insurance", show);
  return RunWithPlanFiles({plan::kManagedCarePlanFileName, plan::kAdministratorFileName},
                          "managed-care", show);
}

CLI::App* AddKind(CLI::App& search, const char* name, const char* help,
                  const std::vector<std::string>& modes, SearchOptions& options) {
  CLI::App* sub = search.add_subcommand(name, help);
  sub->add_option("BY", options.by, "What TEXT is the beginning of")
      ->required()
      ->check(CLI::IsMember(modes));
  sub->add_option("TEXT", options.text,
                  "The first characters (names compare in any case; empty lists all)")
      ->required();
  return sub;
}

Command SetupSearch(CLI::App& app) {
  auto* search = app.add_subcommand("search",
                                    "List the plans whose key begins with a text, as the viewer's "
                                    "select dialogs list them");
  search->require_subcommand(1);
  auto insurance = std::make_shared<SearchOptions>();
  auto managed_care = std::make_shared<SearchOptions>();
  CLI::App* insurance_sub = AddKind(*search, "insurance", "Search insurance plans",
                                    {"employer", "policy", "carrier", "number"}, *insurance);
  AddKind(*search, "managed-care", "Search managed-care plans",
          {"administrator", "name", "number", "carrier", "id"}, *managed_care);
  return {search, [insurance_sub, insurance, managed_care] {
            return insurance_sub->parsed() ? RunSearch(true, *insurance)
                                           : RunSearch(false, *managed_care);
          }};
}

const CommandRegistrar kRegistrar{"search", SetupSearch};

}  // namespace
}  // namespace halv::halvdb
