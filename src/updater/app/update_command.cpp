/*
 * Takes an update from the choice of a folder to the run that fits it. RunDatabaseUpdate gets a
 * request from the given source step and passes it to RunUpdateRequest, which branches on its
 * kind; AskUpdateFolder is one such step.
 */
#include "updater/app/update_command.h"

#include <QFileDialog>

#include "common/ui.h"
#include "platform/paths.h"
#include "qtcommon/qt_text.h"
#include "updater/insurance_update.h"
#include "updater/managed_care_update.h"

namespace halv::updater {

std::optional<UpdateRequest> AskUpdateFolder(QWidget* owner) {
  const QString folder =
      QFileDialog::getExistingDirectory(owner, QStringLiteral("Select your Halvic Update Path"));
  if (folder.isEmpty()) return std::nullopt;
  UpdateRequest request;
  request.path = qt::FromQt(folder);
  // A folder without a managed care update counts as insurance, even when it holds no update at
  // all.
  request.kind =
      HoldsManagedCareUpdate(request.path) ? UpdateKind::ManagedCare : UpdateKind::Insurance;
  return request;
}

int RunUpdateRequest(const UpdateRequest& request, const PracticeRefresh& refresh) {
  // File names are joined directly: "/mnt/u" becomes "/mnt/u/", then "/mnt/u/DISK.ID".
  const std::string folder = platform::withFinalSlash(request.path);
  if (request.kind == UpdateKind::Insurance) {
    InsuranceUpdateOptions options;
    // "DISK.ID", spelled exactly so, marks a set that must not go on to Kelvora.
    options.practice_refresh_allowed = !platform::nameTaken(folder + "DISK.ID");
    options.practice_refresh_wanted = request.refresh_wanted;
    options.practice_refresh = refresh;
    return RunInsuranceUpdate(folder, options);
  }
  // The request may come from a step that did not look into the folder, so its kind alone is not
  // enough.
  if (!HoldsManagedCareUpdate(folder)) {
    userInterface().message(kManagedCareUpdateCaption, kNoValidUpdateText, Icon::Error,
                            Buttons::Ok);
    return 2;
  }
  RunManagedCareUpdate(folder, ManagedCarePackage::Update);
  return 1;
}

int RunDatabaseUpdate(QWidget* owner, const AskUpdateSource& ask, const PracticeRefresh& refresh) {
  const std::optional<UpdateRequest> request = ask(owner);
  // A path of one character, such as "/", ends quietly like a cancel.
  if (!request || request->path.size() < 2) return 1;
  return RunUpdateRequest(*request, refresh);
}

}  // namespace halv::updater
