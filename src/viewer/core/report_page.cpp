/*
 * Finds texts on a page by exact value, returning pointers into `texts`, and shortens a text from
 * its end until it fits a width.
 */
#include "viewer/core/report_page.h"

namespace halv::viewer {

std::vector<const ReportText*> ReportPage::find(std::string_view value) const {
  std::vector<const ReportText*> found;
  for (const ReportText& t : texts) {
    if (t.text == value) found.push_back(&t);
  }
  return found;
}

std::string ShortenToWidth(std::string text, int width,
                           const std::function<int(std::string_view)>& measure) {
  while (!text.empty() && measure(text) > width) {
    // Keeps a final colon: "Name:" becomes "Nam:".
    if (text.back() == ':' && text.size() >= 2) text[text.size() - 2] = ':';
    text.pop_back();
  }
  return text;
}

}  // namespace halv::viewer
