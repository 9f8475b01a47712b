/*
 * Shows a warning box for the first set refused as not closed properly; one flag, shared by the
 * handler and the remover, keeps later refusals quiet.
 */
#include "viewer/core/rebuild_notice.h"

#include "common/ui.h"
#include "store/isam.h"
#include "store/plan/database.h"
#include "store/plan/filesets.h"

namespace halv::viewer {

namespace {

bool g_shown = false;

void OnOpenRefused(std::string_view /*bare_name*/, int error) {
  if (error != store::kNotClosedProperly || g_shown) return;
  // Set before the box opens, so a refusal raised meanwhile stays quiet.
  g_shown = true;
  userInterface().message(plan::ProgramCaption(plan::ProgramKind::Viewer), kRebuildNoticeText,
                          Icon::Warning, Buttons::Ok);
}

}  // namespace

void InstallRebuildNotice() { plan::SetOpenRefusedHandler(OnOpenRefused); }

void RemoveRebuildNotice() {
  plan::SetOpenRefusedHandler(nullptr);
  g_shown = false;
}

}  // namespace halv::viewer
