/*
 * Opens and closes an InputFile and fills its buffer through a Win32 handle. Opening first drops
 * the previous file, then screens the name by its attributes and the handle by its type, and sets
 * fd_ and size_ only at the end, so a failed open leaves the object closed. A read error is kept
 * in error_ until the next close.
 */
#include <algorithm>
#include <cstring>

#include "platform/fault_injection.h"
#include "platform/input_file.h"
#include "platform/win32_text.h"

namespace halv::platform {

using win32::handleOf;

InputFile::~InputFile() { close(); }

bool InputFile::open(const std::string& path, Follow follow) {
  close();
  missing_ = false;
  path_ = path;
  if (int e = faults::Intercept(faults::FileCall::Open, path)) {
    error_ = e;
    return false;
  }
  const DWORD attributes = win32::attributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD e = ::GetLastError();
    missing_ = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    missing_ = true;
    return false;
  }
  // A link refused under NoSymlink is a file that cannot be read, not a missing one.
  if (follow == Follow::NoSymlink && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  // Sharing writes lets this open succeed beside a program that is writing the file.
  HANDLE h =
      ::CreateFileW(win32::widePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    missing_ = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
    return false;
  }
  LARGE_INTEGER size{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileSizeEx(h, &size)) {
    missing_ = true;
    ::CloseHandle(h);
    return false;
  }
  fd_ = win32::descriptorOf(h);
  size_ = static_cast<std::uint64_t>(size.QuadPart);
  return true;
}

void InputFile::close() {
  if (fd_ != -1) ::CloseHandle(handleOf(fd_));
  fd_ = -1;
  size_ = 0;
  begin_ = end_ = 0;
  ended_ = false;
  error_ = 0;
}

long InputFile::readSome() {
  DWORD r = 0;
  // Without an OVERLAPPED the read starts at the handle's own position and moves it on, so
  // successive calls run through the file in order; at the end it succeeds with r at 0.
  if (!::ReadFile(handleOf(fd_), buffer_, sizeof buffer_, &r, nullptr)) {
    error_ = win32::errnoOf(::GetLastError());
    return -1;
  }
  return static_cast<long>(r);
}

}  // namespace halv::platform
