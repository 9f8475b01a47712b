// Database Update (command 32805) after the backup warning: the user names the kind and the
// source of an update set, and the update run of that kind applies it under the progress
// window. The result is 2 when no valid update was found there (the main window then asks
// again), else 1.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

namespace halv::updater {

enum class UpdateKind { Insurance, ManagedCare };

struct UpdateRequest {
  UpdateKind kind = UpdateKind::Insurance;
  std::string path;             // the folder of the update set
  bool refresh_wanted = false;  // the user asked to refresh the plans in Kelvora
};

// The source step: what the user chose, or nothing when they cancelled.
using AskUpdateSource = std::function<std::optional<UpdateRequest>(QWidget* owner)>;

// The source step of the program: a folder chosen in the system's folder dialog; its kind
// is managed care when the folder holds a managed care set, else insurance.
std::optional<UpdateRequest> AskUpdateFolder(QWidget* owner);

// The practice refresh of an insurance run, given the update folder: 1 when done, 0 when the
// user stopped (RunPracticeRefresh in the program).
using PracticeRefresh = std::function<int(const std::string& folder)>;

// One round of the command: asks for the source, runs the update. 1 after a cancel, a path
// shorter than 2 characters, or any run that found something to apply; 2 when no valid
// update was found.
int RunDatabaseUpdate(QWidget* owner, const AskUpdateSource& ask, const PracticeRefresh& refresh);

// The run itself on a named folder.
int RunUpdateRequest(const UpdateRequest& request, const PracticeRefresh& refresh);

}  // namespace halv::updater
