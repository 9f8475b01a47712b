// One viewer per user: the first start holds the mutex "KELVORA_HALVICVIEWER_MUTEX" (a lock
// file in the runtime folder, released by the system however the program ends) and listens
// on the channel "HALVIC" (a Unix socket beside it); a second start hands its plan id over
// and ends. The messages are those of viewer/core/lookup_handoff.h; the peer's user id is
// checked on both sides and anyone else is ignored.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "platform/atomic_file.h"
#include "viewer/core/lookup_handoff.h"

namespace halv::viewer {

enum class InstanceRole {
  First,        // this start holds the mutex
  Second,       // another viewer holds it
  Unavailable,  // no private runtime folder: the viewer runs on its own, without the channel
};

// Takes the mutex when nobody holds it; `mutex` keeps it for the whole run.
InstanceRole AcquireInstanceMutex(std::unique_ptr<platform::FileLock>& mutex);

// The channel's socket path; empty without a private runtime folder.
std::string ChannelPath();

// The first viewer's end of the channel.
class InstanceChannel : public QObject {
 public:
  explicit InstanceChannel(std::function<void(ChannelRequest)> handler, QObject* parent = nullptr);
  // Listens at `path`. A socket left there by a viewer that crashed (nobody answers) is
  // replaced; a live listener is left alone and false comes back.
  bool listen(const std::string& path);

 private:
  void acceptConnections();
  std::function<void(ChannelRequest)> handler_;
  QLocalServer server_;
};

// A second start: waits up to `connect_wait_ms` for the first viewer's channel, asks it to
// come to the front, stores `lookup_id` as HalvLookupID when there is one and asks for the
// look-up (command 500), else for Clear Plan (32795). Never waits longer than a few seconds
// for answers. True when the first viewer answered.
bool HandOffToFirstViewer(const std::string& path, const std::string& lookup_id,
                          int connect_wait_ms = 3000);

}  // namespace halv::viewer
