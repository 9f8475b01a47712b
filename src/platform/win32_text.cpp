/*
 * Converts paths and texts between narrow strings and UTF-16, and maps Win32 errors to errno
 * values. Both converters call Windows twice, first to measure and then to fill a string of
 * exactly that size; empty input or a failed measurement gives an empty string. The path and text
 * functions differ only in the code page and flags they pass down. Nothing here keeps state
 * between calls.
 */
#include "platform/win32_text.h"

#include <cerrno>

namespace halv::platform::win32 {
namespace {

constexpr UINT kSingleByte = 1252;

// Lengths are passed explicitly, so `text` needs no terminating zero and the count includes none:
// "abc" gives n = 3.
std::wstring toWide(std::string_view text, UINT code_page, DWORD flags) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(code_page, flags, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(code_page, flags, text.data(), static_cast<int>(text.size()), out.data(),
                        n);
  return out;
}

std::string toNarrow(std::wstring_view text, UINT code_page) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

}  // namespace

std::wstring widePath(std::string_view path) {
  if (path.empty()) return {};
  // The strict flag makes bad UTF-8 fail, and the empty result selects the fallback. A lone byte
  // 0xE9 fails here and becomes U+00E9 through the single-byte page.
  std::wstring utf8 = toWide(path, CP_UTF8, MB_ERR_INVALID_CHARS);
  return utf8.empty() ? toWide(path, kSingleByte, 0) : utf8;
}

std::string narrowPath(std::wstring_view path) {
  std::string out = toNarrow(path, CP_UTF8);
  // Safe byte by byte: in UTF-8 every byte of a multibyte character is 0x80 or above, so none
  // equals a backslash.
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::wstring wideText(std::string_view text) { return toWide(text, kSingleByte, 0); }
std::string narrowText(std::wstring_view text) { return toNarrow(text, kSingleByte); }

// Call this only after a failure: codes not listed, ERROR_SUCCESS among them, become EIO.
int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_PIPE_BUSY:
      return EAGAIN;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

DWORD attributesOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(widePath(path).c_str(), GetFileExInfoStandard, &data))
    return INVALID_FILE_ATTRIBUTES;
  return data.dwFileAttributes;
}

}  // namespace halv::platform::win32
