/*
 * Decides which viewer start is the first and carries requests from a later start to it.
 * AcquireInstanceMutex settles the role through a lock file; the first viewer then listens with
 * InstanceChannel, and a second start calls HandOffToFirstViewer. Requests and answers are single
 * lines over a local socket, one answer for each request understood. The look-up id itself does
 * not travel over the socket: it is stored before the request that refers to it is sent.
 */
#include "viewer/app/single_instance.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include "platform/local_socket.h"
#include "platform/paths.h"

namespace halv::viewer {

namespace {

constexpr int kIdleConnectionMs = 5000;  // a connection that says nothing is dropped
constexpr int kAnswerWaitMs = 5000;

// True when the process at the other end of the socket runs as our user.
bool PeerIsSameUser(const QLocalSocket& socket) {
  return platform::peerIsSameUser(static_cast<int>(socket.socketDescriptor()));
}

}  // namespace

InstanceRole AcquireInstanceMutex(std::unique_ptr<platform::FileLock>& mutex) {
  const std::string folder = platform::runtimeFolder();
  if (folder.empty()) return InstanceRole::Unavailable;
  const std::string path = platform::joinPath(folder, std::string(kInstanceMutexName));
  // Only a lock conflict means that another viewer runs. Other errors give Unavailable, so a start
  // that cannot lock does not wait for a viewer that may not exist.
  switch (platform::FileLock::acquire(path, mutex, 0)) {
    case platform::FileStatus::Ok:
      return InstanceRole::First;
    case platform::FileStatus::LockConflict:
      return InstanceRole::Second;
    default:
      return InstanceRole::Unavailable;
  }
}

std::string ChannelPath() {
  const std::string folder = platform::runtimeFolder();
  return folder.empty() ? std::string() : platform::joinPath(folder, std::string(kChannelName));
}

InstanceChannel::InstanceChannel(std::function<void(ChannelRequest)> handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {
  connect(&server_, &QLocalServer::newConnection, this, &InstanceChannel::acceptConnections);
}

bool InstanceChannel::listen(const std::string& path) {
  const QString name = QString::fromLocal8Bit(path.c_str());
  // No socket options: with them Qt binds elsewhere and renames the socket over the path,
  // which would silently take the place of a live viewer. The runtime folder is private
  // (0700) and every peer's user is checked.
  server_.setSocketOptions(QLocalServer::NoOptions);
  if (server_.listen(name)) return true;
  // Only an address in use can be a leftover socket; other errors would not go away by removing
  // it.
  if (server_.serverError() != QAbstractSocket::AddressInUseError) return false;
  QLocalSocket probe;
  probe.connectToServer(name);
  // A connection shows that a listener is alive, so its socket stays. Otherwise the leftover is
  // removed and listening is tried once more.
  if (probe.waitForConnected(1000)) {
    probe.abort();
    return false;
  }
  QLocalServer::removeServer(name);
  return server_.listen(name);
}

void InstanceChannel::acceptConnections() {
  // One signal may stand for several waiting connections, so the queue is emptied.
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    // Connected before the user check, so that refused sockets are deleted too.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!PeerIsSameUser(*socket)) {
      socket->abort();
      continue;
    }
    // The time runs from acceptance and incoming data does not restart it. With the socket as
    // context, the timer dies with it.
    QTimer::singleShot(kIdleConnectionMs, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      while (socket->canReadLine()) {
        // The limit leaves room for the longest line and its newline, so a piece without a newline
        // is too long.
        QByteArray line = socket->readLine(static_cast<qint64>(kChannelLineMax) + 2);
        if (!line.endsWith('\n')) {  // longer than any request
          socket->abort();
          return;
        }
        line.chop(1);
        if (std::optional<ChannelRequest> request = ParseChannelLine(line.toStdString())) {
          // The handler runs before the answer is written, so an answer means the request was
          // carried out. Lines that do not parse get no answer.
          handler_(*request);
          socket->write((std::string(kChannelAnswer) + "\n").c_str());
        }
      }
      // An unfinished line may not grow past the limit in the buffer.
      if (socket->bytesAvailable() > static_cast<qint64>(kChannelLineMax)) socket->abort();
    });
  }
}

bool HandOffToFirstViewer(const std::string& path, const std::string& lookup_id,
                          int connect_wait_ms) {
  QLocalSocket socket;
  bool connected = false;
  if (!path.empty()) {
    // The first viewer may still be starting: its channel opens once its window exists.
    QElapsedTimer waited;
    waited.start();
    const QString name = QString::fromLocal8Bit(path.c_str());
    for (;;) {
      socket.connectToServer(name);
      if (socket.waitForConnected(500)) {
        connected = PeerIsSameUser(socket);
        break;
      }
      socket.abort();
      // Checked after the attempt, so even a wait of 0 tries once. A peer of another user ends the
      // loop above without a retry.
      if (waited.elapsed() >= connect_wait_ms) break;
      QThread::msleep(100);
    }
  }
  std::string requests;
  if (connected) requests += ChannelLine(ChannelRequest::Front);
  if (!lookup_id.empty()) {
    // Stored even when no viewer was reached, and before the write below, so the first viewer
    // finds the id when it handles the look-up.
    StoreLookupId(lookup_id);
    requests += ChannelLine(ChannelRequest::LookUp);
  } else {
    requests += ChannelLine(ChannelRequest::ClearPlan);
  }
  if (!connected) return false;

  socket.write(requests.c_str());
  socket.waitForBytesWritten(kAnswerWaitMs);
  int answers = 0;
  QElapsedTimer waited;
  waited.start();
  // Two requests were sent, Front and one other, so two answers are due. The time limit covers
  // both together.
  while (answers < 2 && waited.elapsed() < kAnswerWaitMs) {
    // Lines already received are read before waiting, because waitForReadyRead reports only new
    // data.
    while (socket.canReadLine()) {
      if (socket.readLine(static_cast<qint64>(kChannelLineMax) + 2)
              .startsWith(kChannelAnswer.data()))
        ++answers;
    }
    if (answers >= 2) break;
    const int left = static_cast<int>(kAnswerWaitMs - waited.elapsed());
    if (left <= 0 || !socket.waitForReadyRead(left)) break;
  }
  socket.disconnectFromServer();
  return answers >= 2;
}

}  // namespace halv::viewer
