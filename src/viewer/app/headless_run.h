// What the viewer's runs without a user (the screenshot run, the PDF run) share: their
// command line "--<output option> VALUE [--insurance NUMBER] [--managed-care ID]", messages
// on stderr instead of message boxes, and the plan database opened around the work.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

namespace halv::viewer {

struct HeadlessRequest {
  QString output;                       // the value of the output option
  std::string insurance, managed_care;  // plan ids, empty when not given
};

// Parses `arguments` (beginning with `output_option`), opens the database with the text user
// interface installed and both current plans cleared, runs `work` and closes the database
// again. Returns `work`'s exit code; 2 with the usage on stderr for a wrong command line, 1
// when the database cannot be opened.
int RunHeadless(const QStringList& arguments, const QString& output_option, const char* usage,
                const std::function<int(const HeadlessRequest&)>& work);

// Message handler for those runs: drops the offscreen platform's notes about window
// features it lacks, prints everything else on stderr.
void QuietPlatformMessages(QtMsgType type, const QMessageLogContext& context,
                           const QString& message);

}  // namespace halv::viewer
