// The channels on Windows: named pipes. A channel's path (a name in the runtime folder, as
// on Linux) names the pipe "\\.\pipe\kelvora-<path>", lower-cased since paths are the same
// file whatever their case. The listener keeps one pipe instance waiting for a client
// (overlapped ConnectNamedPipe, so accepting never waits) and makes the next when one
// connects. A listener owns a named mutex of the same name while it listens: a second
// listener at the same path meets it (InUse). The first instance is also made with
// FILE_FLAG_FIRST_PIPE_INSTANCE, so nobody can take over the name of a live pipe. Remote
// clients are refused. A pipe vanishes with the last process holding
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

// The pipe's name, or with `prefix` "Local\\" the name of its owner mutex.
std::wstring pipeName(const std::string& path, const wchar_t* prefix = L"\\\\.\\pipe\\") {
  std::wstring name = prefix;
  name += L"kelvora-";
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

// One pipe instance waiting for a client, overlapped. It never moves once made: the system
// writes the connection's result into its OVERLAPPED.
struct Pending {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  HANDLE event = nullptr;
  OVERLAPPED overlapped{};
  bool connected = false;
  ~Pending() {
    if (pipe != INVALID_HANDLE_VALUE) {
      ::CancelIo(pipe);
      ::CloseHandle(pipe);
    }
    if (event) ::CloseHandle(event);
  }
};

// A new waiting instance; null on failure, with `in_use` when the pipe already exists and
// this was to be its first instance.
std::unique_ptr<Pending> makeInstance(const std::wstring& name, bool first, bool* in_use) {
  auto out = std::make_unique<Pending>();
  DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
  if (first) open_mode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
  out->pipe = ::CreateNamedPipeW(
      name.c_str(), open_mode,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0, nullptr);
  if (out->pipe == INVALID_HANDLE_VALUE) {
    if (in_use) *in_use = ::GetLastError() == ERROR_ACCESS_DENIED;
    return nullptr;
  }
  out->event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  out->overlapped.hEvent = out->event;
  if (!::ConnectNamedPipe(out->pipe, &out->overlapped)) {
    const DWORD e = ::GetLastError();
    if (e == ERROR_PIPE_CONNECTED) {
      out->connected = true;
    } else if (e != ERROR_IO_PENDING) {
      return nullptr;
    }
  }
  return out;
}

// Instances kept waiting at once, as a listen queue: clients that come between two looks of
// the listener each find one.
constexpr std::size_t kWaitingInstances = 8;

// A listener: its owner mutex (whose handle is the listener's descriptor) and its waiting
// instances.
struct Listening {
  HANDLE owner = nullptr;
  std::wstring name;
  std::vector<std::unique_ptr<Pending>> waiting;
};
std::vector<std::unique_ptr<Listening>> g_listening;

Listening* listeningOf(int descriptor) {
  for (auto& l : g_listening)
    if (descriptorOf(l->owner) == descriptor) return l.get();
  return nullptr;
}

void fillWaiting(Listening& l) {
  while (l.waiting.size() < kWaitingInstances) {
    auto next = makeInstance(l.name, false, nullptr);
    if (!next) return;
    l.waiting.push_back(std::move(next));
  }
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
  auto l = std::make_unique<Listening>();
  l->name = pipeName(path);
  l->owner = ::CreateMutexW(nullptr, FALSE, pipeName(path, L"Local\\").c_str());
  if (!l->owner) return Result::Failed;
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(l->owner);
    return Result::InUse;
  }
  bool in_use = false;
  auto first = makeInstance(l->name, true, &in_use);
  if (!first) {
    ::CloseHandle(l->owner);
    return in_use ? Result::InUse : Result::Failed;
  }
  l->waiting.push_back(std::move(first));
  fillWaiting(*l);
  descriptor_ = descriptorOf(l->owner);
  path_ = path;
  g_listening.push_back(std::move(l));
  return Result::Listening;
}

int LocalListener::acceptSameUser() {
  Listening* l = listeningOf(descriptor_);
  if (!l) return -1;
  for (auto it = l->waiting.begin(); it != l->waiting.end(); ++it) {
    Pending& p = **it;
    if (!p.connected) {
      DWORD ignored = 0;
      if (!::GetOverlappedResult(p.pipe, &p.overlapped, &ignored, FALSE) &&
          ::GetLastError() == ERROR_IO_INCOMPLETE)
        continue;  // nobody has connected to this one
    }
    // The instance now belongs to the connection; another one takes its place.
    HANDLE connection = p.pipe;
    p.pipe = INVALID_HANDLE_VALUE;
    l->waiting.erase(it);
    fillWaiting(*l);
    if (peerIsSameUser(descriptorOf(connection))) return descriptorOf(connection);
    ::CloseHandle(connection);  // someone else: closed unheard
    return acceptSameUser();
  }
  return -1;
}

void LocalListener::close() {
  if (descriptor_ < 0) return;
  for (auto it = g_listening.begin(); it != g_listening.end(); ++it) {
    if (descriptorOf((*it)->owner) != descriptor_) continue;
    (*it)->waiting.clear();
    ::CloseHandle((*it)->owner);
    g_listening.erase(it);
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
