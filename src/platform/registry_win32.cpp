#include <cstdlib>
#include <cwchar>

#include "platform/registry.h"
#include "platform/win32_text.h"

namespace halv::platform {
namespace {

using win32::wideText;

// The root key and the key path below it that stand for `hive` and `key_path`.
struct Place {
  HKEY root;
  std::wstring path;
};

Place placeOf(RegistryHive hive, const std::string& key_path) {
  const wchar_t* isolated = ::_wgetenv(L"KELVORA_REGISTRY");
  if (isolated && *isolated) {
    std::wstring path = isolated;
    path += hive == RegistryHive::CurrentUser ? L"\\User\\" : L"\\Machine\\";
    return {HKEY_CURRENT_USER, path + wideText(key_path)};
  }
  return {hive == RegistryHive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE,
          wideText(key_path)};
}

}  // namespace

bool systemRegistry() { return true; }

std::optional<std::string> readRegistryValue(RegistryHive hive, const std::string& key_path,
                                             const std::string& name) {
  const Place place = placeOf(hive, key_path);
  HKEY key = nullptr;
  if (::RegOpenKeyExW(place.root, place.path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return std::nullopt;
  const std::wstring value_name = wideText(name);
  DWORD type = 0, bytes = 0;
  std::optional<std::string> out;
  if (::RegQueryValueExW(key, value_name.c_str(), nullptr, &type, nullptr, &bytes) ==
          ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (::RegQueryValueExW(key, value_name.c_str(), nullptr, &type,
                           reinterpret_cast<BYTE*>(text.data()), &size) == ERROR_SUCCESS) {
      text.resize(size / sizeof(wchar_t));
      // The stored text may or may not carry its final NUL; the value ends at the first.
      text.resize(std::wcslen(text.c_str()));
      out = win32::narrowText(text);
    }
  }
  ::RegCloseKey(key);
  return out;
}

bool writeRegistryValue(RegistryHive hive, const std::string& key_path, const std::string& name,
                        const std::string& value) {
  const Place place = placeOf(hive, key_path);
  HKEY key = nullptr;
  if (::RegCreateKeyExW(place.root, place.path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
    return false;
  const std::wstring text = wideText(value);
  const LSTATUS rc = ::RegSetValueExW(key, wideText(name).c_str(), 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(text.c_str()),
                                      static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

bool deleteRegistryValue(RegistryHive hive, const std::string& key_path, const std::string& name) {
  const Place place = placeOf(hive, key_path);
  HKEY key = nullptr;
  if (::RegOpenKeyExW(place.root, place.path.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return false;
  const LSTATUS rc = ::RegDeleteValueW(key, wideText(name).c_str());
  ::RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

bool deleteRegistryKey(RegistryHive hive, const std::string& key_path) {
  const Place place = placeOf(hive, key_path);
  return ::RegDeleteKeyW(place.root, place.path.c_str()) == ERROR_SUCCESS;
}

std::string registryHiveName(RegistryHive hive) {
  const wchar_t* isolated = ::_wgetenv(L"KELVORA_REGISTRY");
  if (isolated && *isolated)
    return "HKEY_CURRENT_USER\\" + win32::narrowText(isolated) +
           (hive == RegistryHive::CurrentUser ? "\\User" : "\\Machine");
  return hive == RegistryHive::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

}  // namespace halv::platform
