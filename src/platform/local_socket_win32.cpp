// The channels on Windows: named pipes. A channel's path (a name in the runtime folder, as
// on Linux) names the pipe "\\.\pipe\kelvora-<path>", lower-cased since paths are the same
// file whatever their case. The listener keeps one pipe instance waiting for a client
// (overlapped ConnectNamedPipe, so accepting never waits) and makes the next when one
// connects. The first instance is made with FILE_FLAG_FIRST_PIPE_INSTANCE: a second
// listener at the same path meets the first (InUse), and nobody can take over the name of
// a live one. Remote clients are refused. A pipe vanishes with the last process holding
// it, so no stale name is ever left behind to replace.
//
// Descriptors are the pipe handles. Peers are checked as on Linux: the process at the other
// end must run as this user (its token's user SID).
#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "platform/local_socket.h"
#include "platform/win32_text.h"

namespace halv::platform {
namespace {

using win32::descriptorOf;
using win32::handleOf;

constexpr DWORD kPipeBuffer = 4096;

std::wstring pipeName(const std::string& path) {
  std::wstring name = L"\\\\.\\pipe\\kelvora-";
  for (wchar_t c : win32::widePath(path)) {
    if (c == L'\\' || c == L'/' || c == L':') c = L'_';
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    name += c;
  }
  return name;
}

// The user SID of a process, as text; empty when it cannot be had.
std::vector<unsigned char> userOfProcess(DWORD pid) {
  std::vector<unsigned char> sid;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return sid;
  HANDLE token = nullptr;
  if (::OpenProcessToken(process, TOKEN_QUERY, &token)) {
    DWORD length = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &length);
    std::vector<unsigned char> buffer(length);
    if (length > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), length, &length)) {
      PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
      const DWORD n = ::GetLengthSid(user);
      const auto* bytes = static_cast<const unsigned char*>(user);
      sid.assign(bytes, bytes + n);
    }
    ::CloseHandle(token);
  }
  ::CloseHandle(process);
  return sid;
}

bool sameUser(DWORD pid) {
  const std::vector<unsigned char> peer = userOfProcess(pid);
  return !peer.empty() && peer == userOfProcess(::GetCurrentProcessId());
}

// A new instance of the pipe, overlapped, with a connection requested. Null on failure;
// `in_use` when the pipe already exists and this was to be its first instance.
struct Pending {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  HANDLE event = nullptr;
  OVERLAPPED overlapped{};
  bool connected = false;
};

bool makeInstance(const std::wstring& name, bool first, Pending& out, bool* in_use) {
  out = Pending{};
  DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
  if (first) open_mode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
  out.pipe = ::CreateNamedPipeW(
      name.c_str(), open_mode,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0, nullptr);
  if (out.pipe == INVALID_HANDLE_VALUE) {
    if (in_use) *in_use = ::GetLastError() == ERROR_ACCESS_DENIED;
    return false;
  }
  out.event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  out.overlapped.hEvent = out.event;
  if (!::ConnectNamedPipe(out.pipe, &out.overlapped)) {
    const DWORD e = ::GetLastError();
    if (e == ERROR_PIPE_CONNECTED) {
      out.connected = true;
    } else if (e != ERROR_IO_PENDING) {
      ::CloseHandle(out.pipe);
      ::CloseHandle(out.event);
      out = Pending{};
      return false;
    }
  }
  return true;
}

void dropInstance(Pending& p) {
  if (p.pipe != INVALID_HANDLE_VALUE) {
    ::CancelIo(p.pipe);
    ::CloseHandle(p.pipe);
  }
  if (p.event) ::CloseHandle(p.event);
  p = Pending{};
}

// The listeners' waiting instances, by listening descriptor (the header keeps an int).
std::vector<std::pair<int, std::unique_ptr<Pending>>> g_pending;

Pending* pendingOf(int descriptor) {
  for (auto& [d, p] : g_pending)
    if (d == descriptor) return p.get();
  return nullptr;
}

}  // namespace

int peerProcess(int descriptor) {
  ULONG pid = 0;
  HANDLE h = handleOf(descriptor);
  // The server's end asks for the client's process, the client's end for the server's.
  if (!::GetNamedPipeClientProcessId(h, &pid) || pid == 0 || pid == ::GetCurrentProcessId()) {
    ULONG server = 0;
    if (::GetNamedPipeServerProcessId(h, &server) && server != 0 && server != pid) pid = server;
  }
  return static_cast<int>(pid);
}

bool peerIsSameUser(int descriptor) {
  const int pid = peerProcess(descriptor);
  return pid != 0 && sameUser(static_cast<DWORD>(pid));
}

// A pipe has no readiness to wait on without an overlapped read: it is looked at every
// millisecond or two until bytes are there or the peer has gone.
bool waitReadable(int descriptor, int timeout_ms) {
  const DWORD until = ::GetTickCount() + static_cast<DWORD>(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(handleOf(descriptor), nullptr, 0, nullptr, &available, nullptr))
      return true;  // hung up (or failed): the read that follows tells
    if (available > 0) return true;
    if (static_cast<LONG>(::GetTickCount() - until) >= 0) return false;
    ::Sleep(1);
  }
}

LocalListener::~LocalListener() { close(); }

LocalListener::Result LocalListener::listen(const std::string& path) {
  close();
  if (path.empty()) return Result::Failed;
  auto pending = std::make_unique<Pending>();
  bool in_use = false;
  if (!makeInstance(pipeName(path), true, *pending, &in_use))
    return in_use ? Result::InUse : Result::Failed;
  // The descriptor that stands for the listener is its waiting instance's event: unique
  // while the listener lives, and what an event loop would wait on.
  descriptor_ = descriptorOf(pending->event);
  path_ = path;
  g_pending.emplace_back(descriptor_, std::move(pending));
  return Result::Listening;
}

int LocalListener::acceptSameUser() {
  while (descriptor_ >= 0) {
    Pending* p = pendingOf(descriptor_);
    if (!p) return -1;
    if (!p->connected) {
      DWORD ignored = 0;
      if (!::GetOverlappedResult(p->pipe, &p->overlapped, &ignored, FALSE)) {
        if (::GetLastError() == ERROR_IO_INCOMPLETE) return -1;  // nobody is connecting
      }
      p->connected = true;
    }
    // This instance now belongs to the connection; a new one waits for the next client.
    HANDLE connection = p->pipe;
    ::CloseHandle(p->event);
    Pending next;
    const bool remade = makeInstance(pipeName(path_), false, next, nullptr);
    // The listener's descriptor stays what callers know; only the instance behind it changes.
    auto it = g_pending.begin();
    while (it != g_pending.end() && it->first != descriptor_) ++it;
    if (remade) {
      *p = next;
      it->first = descriptorOf(next.event);
      descriptor_ = it->first;
    } else {
      g_pending.erase(it);
      descriptor_ = -1;
    }
    if (peerIsSameUser(descriptorOf(connection))) return descriptorOf(connection);
    ::CloseHandle(connection);  // someone else: closed unheard
  }
  return -1;
}

void LocalListener::close() {
  if (descriptor_ < 0) return;
  for (auto it = g_pending.begin(); it != g_pending.end(); ++it) {
    if (it->first != descriptor_) continue;
    dropInstance(*it->second);
    g_pending.erase(it);
    break;
  }
  descriptor_ = -1;
  path_.clear();
}

int connectLocal(const std::string& path) {
  if (path.empty()) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // SECURITY_IDENTIFICATION: the listener may learn who we are, never act as us.
  HANDLE h = ::CreateFileW(pipeName(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    errno = e == ERROR_PIPE_BUSY ? EAGAIN : e == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
    return -1;
  }
  ULONG server = 0;
  if (!::GetNamedPipeServerProcessId(h, &server) || !sameUser(server)) {
    ::CloseHandle(h);
    errno = EACCES;
    return -1;
  }
  return descriptorOf(h);
}

bool writeAll(int descriptor, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    if (!::WriteFile(handleOf(descriptor), bytes.data() + done,
                     static_cast<DWORD>(bytes.size() - done), &n, nullptr))
      return false;
    done += n;
  }
  return true;
}

bool readAvailable(int descriptor, std::string& into, std::size_t limit) {
  HANDLE h = handleOf(descriptor);
  char buffer[256];
  while (limit > 0) {
    DWORD available = 0;
    if (!::PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) return true;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>({limit, sizeof buffer, available}));
    DWORD got = 0;
    // The server's ends are overlapped: the read is asked for with an OVERLAPPED and, the
    // bytes being there already, completes at once.
    OVERLAPPED o{};
    o.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BOOL ok = ::ReadFile(h, buffer, want, &got, &o);
    if (!ok && ::GetLastError() == ERROR_IO_PENDING) ok = ::GetOverlappedResult(h, &o, &got, TRUE);
    ::CloseHandle(o.hEvent);
    if (!ok) return false;
    into.append(buffer, got);
    limit -= got;
  }
  return true;
}

void closeDescriptor(int descriptor) {
  if (descriptor >= 0) ::CloseHandle(handleOf(descriptor));
}

}  // namespace halv::platform
