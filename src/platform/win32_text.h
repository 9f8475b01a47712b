// Texts across the Win32 boundary (Windows build only). Every call into Windows is a W
// function: our texts are converted to UTF-16 on the way in and back on the way out.
//
// Paths: UTF-8 when the bytes are valid UTF-8 (what the programs and their tests make),
// else the Windows-1252 bytes a database or an update set copied from an office carries.
// Paths are handed to Windows with their "/" as given (Windows takes both separators) and
// come back from it with "\" turned into "/", the separator the rest of the code joins with.
//
// Setting texts: Windows-1252 both ways, so that every byte a setting holds survives the
// registry unchanged, as the single-byte files and records hold it.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace halv::platform::win32 {

std::wstring widePath(std::string_view path);
std::string narrowPath(std::wstring_view path);  // UTF-8, "\" as "/"
std::wstring wideText(std::string_view text);    // Windows-1252
std::string narrowText(std::wstring_view text);  // Windows-1252

// The C library's error number closest to a Win32 error, for callers that report errno.
int errnoOf(DWORD error);

// The handle a descriptor of ours stands for, and back: Windows keeps its handle values
// within 32 bits so that they can cross between 32- and 64-bit processes.
inline HANDLE handleOf(int descriptor) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(descriptor));
}
inline int descriptorOf(HANDLE handle) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

// The attributes of `path` without following a link standing there; INVALID_FILE_ATTRIBUTES
// when nothing is there.
DWORD attributesOf(const std::string& path);

}  // namespace halv::platform::win32
