#include "viewer/core/plan_search.h"

#include "common/ui.h"
#include "store/isam.h"
#include "store/plan/filesets.h"
#include "store/plan/search_key.h"
#include "viewer/core/commands.h"

namespace halv::viewer {

namespace {

using namespace plan;

constexpr int kIdKeyLength = 7;  // plan ids and administrator ids
constexpr int kCarrierCodeLength = 6;
constexpr std::size_t kNameColumn = 25;

// A field as a C copy of it reads, without its trailing blanks.
std::string_view Text(std::string_view raw) { return TrimTrailingBlanks(CutAtZero(raw)); }

std::string_view Cut(std::string_view text, std::size_t n) { return text.substr(0, n); }

// Counts the lines of one search and tells when it has to stop.
class ResultLines {
 public:
  explicit ResultLines(ListSink& sink) : sink_(sink) {}

  // False when the search must stop: the list refused the line or the limit is reached.
  bool add(const std::string& line) {
    if (!AddListLine(sink_, line)) return false;
    if (++count_ == kSearchLineLimit) {
      userInterface().message(kViewerCaption, kSearchLimitMessage, Icon::Information, Buttons::Ok);
      return false;
    }
    return true;
  }

  // "No Match Found!" when nothing was listed; 1 when something was.
  int finish() const {
    if (count_ > 0) return 1;
    userInterface().message(kViewerCaption, kNoMatchMessage, Icon::None, Buttons::Ok);
    return 0;
  }

 private:
  ListSink& sink_;
  int count_ = 0;
};

int InsuranceFirstKey(InsuranceSearchMode mode) {
  switch (mode) {
    case InsuranceSearchMode::EmployerName:
      return kEmployerNameKey;
    case InsuranceSearchMode::PolicyNumber:
      return kEmployerPolicyNumberKey;
    case InsuranceSearchMode::CarrierName:
      return kCarrierNameKey;
    case InsuranceSearchMode::PlanNumber:
      return kEmployerPlanNumberKey;
  }
  return 0;
}

int ManagedCareFirstKey(ManagedCareSearchMode mode) {
  switch (mode) {
    case ManagedCareSearchMode::AdministratorName:
    case ManagedCareSearchMode::CarrierName:
      return kAdministratorNameKey;
    case ManagedCareSearchMode::PlanName:
      return kManagedCarePlanNameKey;
    case ManagedCareSearchMode::PlanNumber:
      return kManagedCarePlanNumberKey;
    case ManagedCareSearchMode::PlanId:
      return kManagedCarePlanIdKey;
  }
  return 0;
}

// Modes 1, 2 and 4: every employer of the prefix with its carrier.
void ListEmployers(ResultLines& lines, const SearchKey& prefix) {
  EmployerRecord employer;
  CarrierRecord carrier;
  prefix.walkPrefix(prefix.significant(), employer.data(), [&] {
    FindEqualInto(kCarrierCodeKey, employer.carrierCode(), carrier, '\0');
    return lines.add(InsuranceResultLine(employer, carrier));
  });
}

// Mode 3: every carrier of the prefix in name order, and for each all its employers.
void ListEmployersByCarrier(ResultLines& lines, const SearchKey& prefix) {
  CarrierRecord carrier;
  EmployerRecord employer;
  bool full = false;
  prefix.walkPrefix(prefix.significant(), carrier.data(), [&] {
    SearchKey(kEmployerCarrierCodeKey, carrier.carrierCode())
        .walkPrefix(
            kCarrierCodeLength, employer.data(),
            [&] {
              full = !lines.add(InsuranceResultLine(employer, carrier));
              return !full;
            },
            1);
    return !full;
  });
}

// Modes 1 and 4: every administrator-file record of the prefix in name order, and for each
// the plans that have it as administrator (mode 1) or as carrier (mode 4).
void ListPlansByParty(ResultLines& lines, bool as_administrator, const SearchKey& prefix) {
  const int plan_key = as_administrator ? kManagedCareAdministratorIdKey : kManagedCareCarrierIdKey;
  AdministratorRecord party, other;
  ManagedCarePlanRecord plan;
  bool full = false;
  prefix.walkPrefix(prefix.significant(), party.data(), [&] {
    SearchKey(plan_key, party.id())
        .walkPrefix(
            kIdKeyLength, plan.data(),
            [&] {
              if (as_administrator) {
                FindEqualInto(kAdministratorIdKey, plan.carrierId(), other, '\0');
                full = !lines.add(ManagedCareResultLine(plan, party, other));
              } else {
                FindEqualInto(kAdministratorIdKey, plan.administratorId(), other, '\0');
                full = !lines.add(ManagedCareResultLine(plan, other, party));
              }
              return !full;
            },
            1);
    return !full;
  });
}

// Modes 2, 3 and 5: every plan of the prefix with its administrator and carrier.
void ListPlans(ResultLines& lines, const SearchKey& prefix) {
  ManagedCarePlanRecord plan;
  AdministratorRecord administrator, carrier;
  prefix.walkPrefix(prefix.significant(), plan.data(), [&] {
    FindEqualInto(kAdministratorIdKey, plan.administratorId(), administrator, '\0');
    FindEqualInto(kAdministratorIdKey, plan.carrierId(), carrier, '\0');
    return lines.add(ManagedCareResultLine(plan, administrator, carrier));
  });
}

}  // namespace

std::string InsuranceResultLine(const EmployerRecord& employer, const CarrierRecord& carrier) {
  std::string line;
  line.append(Cut(Text(employer.employerName()), kNameColumn)).append("\t");
  line.append(Cut(Text(carrier.carrierName()), kNameColumn)).append("\t");
  line.append(Text(employer.policyNumber())).append("\t");
  std::string_view city = Text(employer.city());
  std::string_view state = Text(employer.state());
  line.append(city);
  if (!city.empty()) line.append(", ");
  line.append(state);
  if (!state.empty()) line.append(" ");
  line.append(Text(employer.zip())).append("\t");
  line.append(Text(employer.halvicPlanNumber()));
  return line;
}

std::string ManagedCareResultLine(const ManagedCarePlanRecord& plan,
                                  const AdministratorRecord& administrator,
                                  const AdministratorRecord& carrier) {
  std::string line;
  line.append(Cut(Text(administrator.name()), kNameColumn)).append("\t");
  line.append(Cut(Text(carrier.name()), kNameColumn)).append("\t");
  line.append(Cut(Text(plan.planName()), kNameColumn)).append("\t");
  line.append(Text(plan.carrierPlanNumber())).append("\t");
  line.append(Text(plan.halvicPlanNumber()));
  return line;
}

std::optional<std::string> ChosenHalvicPlanNumber(std::string_view line) {
  constexpr std::size_t kIdLength = 7;
  if (line.size() >= 200 || line.size() < kIdLength + 1) return std::nullopt;
  if (line[line.size() - kIdLength - 1] != '\t') return std::nullopt;
  // A plan number shorter than 7 behind empty columns would bring a tab along; such a line
  // names no plan.
  std::string_view id = line.substr(line.size() - kIdLength);
  if (id.find('\t') != std::string_view::npos) return std::nullopt;
  return std::string(id);
}

namespace {

// The frame of both searches: the two files open for the search, the list emptied and
// redrawn around it, the prefix key built, `walk` run, the outcome reported.
template <class Walk>
int Search(ListSink& sink, std::string_view main_file, std::string_view party_file, int key,
           std::string_view text, Walk walk) {
  if (key == 0) return 0;
  OpenFileSets files{main_file, party_file};
  if (!files.ok()) return 0;
  ListFilling filling(sink);
  ResultLines lines(sink);
  SearchKey prefix(key, text);
  if (prefix.ok()) walk(lines, prefix);
  return lines.finish();
}

}  // namespace

int SearchInsurancePlans(ListSink& sink, std::string_view text, InsuranceSearchMode mode) {
  const int key = InsuranceFirstKey(mode);
  return Search(sink, kEmployerFileName, kCarrierFileName, key, text,
                [&](ResultLines& lines, const SearchKey& prefix) {
                  if (mode == InsuranceSearchMode::CarrierName) {
                    ListEmployersByCarrier(lines, prefix);
                  } else {
                    ListEmployers(lines, prefix);
                  }
                });
}

int SearchManagedCarePlans(ListSink& sink, std::string_view text, ManagedCareSearchMode mode) {
  const int key = ManagedCareFirstKey(mode);
  return Search(sink, kManagedCarePlanFileName, kAdministratorFileName, key, text,
                [&](ResultLines& lines, const SearchKey& prefix) {
                  switch (mode) {
                    case ManagedCareSearchMode::AdministratorName:
                      ListPlansByParty(lines, true, prefix);
                      break;
                    case ManagedCareSearchMode::CarrierName:
                      ListPlansByParty(lines, false, prefix);
                      break;
                    default:
                      ListPlans(lines, prefix);
                      break;
                  }
                });
}

}  // namespace halv::viewer
