/*
 * Hands one line to a list and turns a refusal into a message for the user and a false return.
 */
#include "viewer/core/list_sink.h"

#include "common/ui.h"
#include "viewer/core/commands.h"

namespace halv::viewer {

bool AddListLine(ListSink& sink, const std::string& line) {
  switch (sink.add(line)) {
    case AddLineResult::Added:
      return true;
    case AddLineResult::OutOfSpace:
      userInterface().message(kViewerCaption, "---LB_ERRSPACE---", Icon::None, Buttons::Ok);
      return false;
    case AddLineResult::Failed:
      break;
  }
  // Failed arrives here, as would a value outside the enum.
  userInterface().message(kViewerCaption, "---LB_ERR---", Icon::None, Buttons::Ok);
  return false;
}

}  // namespace halv::viewer
