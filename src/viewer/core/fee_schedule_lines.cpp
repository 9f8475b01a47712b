/*
 * Builds the tab-separated lines of the insurance and managed-care fee schedules and puts such
 * lines into a list. Lines are assembled from record fields cut at their first zero byte, with
 * amounts reshaped by FormatFeeAmount or PadMoneyText so that blanks line the figures up. The
 * builders keep no state between calls, and FillList takes their finished lines and stops at the
 * first one refused.
 */
#include "viewer/core/fee_schedule_lines.h"

namespace halv::viewer {

namespace {

using namespace plan;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An insurance fee cell: the code as stored, a tab, the formatted amount.
void AppendCell(std::string& line, const FeeScheduleRecord& fees, FeeColumn column, int row) {
  line.append(CutAtZero(fees.code(column, row))).append("\t");
  line.append(FormatFeeAmount(fees.amount(column, row)));
}

// Money with cents: every character from the second on is a digit, except a "." three
// places from the end.
bool HasCentsForm(std::string_view s) {
  // The first character is left unchecked, so "$5.00" passes; "50%UC" fails because its third
  // character from the end is not a point.
  const std::size_t n = s.size();
  if (n < 3 || s[n - 3] != '.') return false;
  for (std::size_t i = 1; i < n; ++i) {
    if (i != n - 3 && !IsDigit(s[i])) return false;
  }
  return true;
}

bool ShowsLab(char layout) { return layout == '2' || layout == '4'; }
bool ShowsSupplement(char layout) { return layout == '3' || layout == '4'; }

}  // namespace

std::string FormatFeeAmount(std::string_view amount) {
  amount = CutAtZero(amount);
  std::size_t zeros = 0;
  while (zeros < amount.size() && amount[zeros] == '0') ++zeros;
  std::string rest(amount.substr(zeros));
  if (!rest.empty() && IsDigit(rest.back())) {
    // A single digit of cents takes back one of the skipped zeros ("0000005" is .05), so
    // the point always has two digits behind it.
    if (rest.size() == 1) {
      if (zeros > 0) --zeros;
      rest.insert(0, "0");
    }
    // With exactly two digits left the point goes in front: "0000050" gives ".50" behind ten
    // blanks.
    rest.insert(rest.size() - 2, ".");
  }
  return std::string(2 * zeros, ' ') + rest;
}

std::string InsuranceFeeScheduleLine(const FeeScheduleRecord& fees, int row) {
  std::string line;
  if (row <= 25) AppendCell(line, fees, FeeColumn::Major, row);
  line.append("\t");
  AppendCell(line, fees, FeeColumn::Basic, row);
  line.append("\t");
  if (row <= 16) AppendCell(line, fees, FeeColumn::Preventive, row);
  return line;
}

std::vector<std::string> InsuranceFeeScheduleLines(const FeeScheduleRecord& fees) {
  std::vector<std::string> lines;
  for (int row = 0; row < kInsuranceFeeScheduleLines; ++row) {
    lines.push_back(InsuranceFeeScheduleLine(fees, row));
  }
  return lines;
}

std::string PadMoneyText(std::string_view trimmed, std::size_t blanks_for_four) {
  const std::size_t n = trimmed.size();
  // Each character beyond four takes back two blanks: with the default 6, "12.50" gets 4.
  // `blanks_for_four` must be at least 4, since six characters subtract 4 from it and the unsigned
  // result would wrap.
  const std::size_t blanks = n >= 4 && n <= 6 ? blanks_for_four - 2 * (n - 4) : 0;
  return std::string(blanks, ' ') + std::string(trimmed);
}

std::string ManagedCareFeeScheduleLine(const FeeLineSlot& slot, char layout) {
  const FeeLineRecord& fee = slot.fee;
  // Two blanks or a leading zero byte mean no modifier. This one flag governs the code suffix, the
  // "*" and the modifier description, so the three agree.
  std::string_view modifier = fee.modifier();
  const bool has_modifier = modifier != "  " && modifier.front() != '\0';

  std::string line = "\t";
  line.append(CutAtZero(fee.procedureCode()));
  if (has_modifier) line.append(".").append(CutAtZero(modifier));
  line.append("\t");
  // "#" takes precedence: a code that is not standard shows it even when it also has a modifier.
  if (slot.procedure.standardFlag() == "N") {
    line.append("#");
  } else if (has_modifier) {
    line.append("*");
  }
  line.append("\t").append(TrimTrailingBlanks(CutAtZero(slot.procedure.description())));
  line.append("\t");
  if (has_modifier) line.append(CutAtZero(slot.modifier.description()));
  line.erase(line.find_last_not_of(' ') + 1);

  line.append("\t").append(PadMoneyText(TrimBlanks(CutAtZero(fee.coPay()))));
  // The tabs from here on are added whatever the layout, so a column the layout leaves out stays
  // empty and later ones keep their place.
  line.append("\t");
  if (ShowsLab(layout)) line.append(TrimTrailingBlanks(CutAtZero(fee.labFee())));
  line.append("\t");
  if (ShowsLab(layout)) line.append(CutAtZero(fee.labPaidBy()));
  line.append("\t");
  if (ShowsSupplement(layout)) {
    std::string_view supplement = TrimBlanks(CutAtZero(fee.supplementalPayment()));
    // A text such as "50%UC" has a length PadMoneyText would indent, so only the cents form goes
    // through it.
    line.append(HasCentsForm(supplement) ? PadMoneyText(supplement) : std::string(supplement));
  }
  return line;
}

std::vector<std::string> ManagedCareFeeScheduleLines(const ManagedCarePlan& plan) {
  const char layout = plan.plan.feeLineLayout().front();
  std::vector<std::string> lines;
  for (const FeeLineSlot& slot : plan.fee_lines) {
    if (FieldText(slot.fee.halvicPlanNumber()).empty()) continue;
    lines.push_back(ManagedCareFeeScheduleLine(slot, layout));
  }
  return lines;
}

void FillList(ListSink& sink, const std::vector<std::string>& lines) {
  ListFilling filling(sink);
  for (const std::string& line : lines) {
    if (!AddListLine(sink, line)) return;
  }
}

}  // namespace halv::viewer
