// What both forms of the interface program share: the Qt program (src/link/app) and the
// unattended session (hvlink_session.h, the form without Qt): the caption of its dialogs and
// lists, its usage text, the text user interface of a run nobody watches, and the import a
// command word asks for.
#pragma once

#include "common/ui.h"
#include "link/core/command_line.h"
#include "link/core/rejected_codes.h"

namespace halv::link {

// The caption of the interface program's own dialogs and lists.
inline constexpr char kHvlinkDialogCaption[] = "Kelvora Halvic Viewer";

inline constexpr char kHvlinkUsage[] =
    "usage: Hvlink Ins | Ins2 | MC | MC2 | MCAS\n"
    "       Hvlink --version | --help\n"
    "The interface program: takes one plan from the interface file (insintf.kvr, mcintf.kvr\n"
    "in KELVORA_HOME) into the practice database and writes the result code back. The\n"
    "viewer, the updater and halvdb start it; \"Ins2\" and \"MC2\" wait for their commands.\n"
    "Any other command line does nothing. See Hvlink(1).\n";

// The text form for a run nobody watches: messages on stderr; a question gets the answer
// that waits for nobody and changes nothing (Cancel, No), so a record that stays locked
// ends the operation instead of being retried for ever.
class UnattendedUserInterface : public TextUserInterface {
 public:
  Answer message(std::string_view caption, std::string_view text, Icon icon,
                 Buttons buttons) override;
};

// Whether `code` is one of the two-byte results handed back through the interface file.
bool IsResultCode(int code);

// Runs the import of `mode`'s plan kind: its result code (kResultNotAdded when the kind is
// none the program knows).
int RunImportFor(const CommandMode& mode, bool d_codes, RejectedCodes& rejected);

}  // namespace halv::link
