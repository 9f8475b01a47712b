// The system's registry, where the platform has one. On Windows the settings store keeps
// its two hives there: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, through advapi32. On
// Linux there is none (`systemRegistry()` is false) and the settings store keeps its hives
// in files of its own (common/settings.cpp).
//
// Key paths use "\" ("Software\Kelvora Dental Systems, Inc.\KELVORA\GENERAL"); values are
// strings (REG_SZ). Texts keep their single bytes across the registry (Windows-1252).
//
// KELVORA_REGISTRY (environment), when set, names a key below HKEY_CURRENT_USER that stands
// in for both hives (its subkeys "User" and "Machine"): the tests' private registry, as
// KELVORA_HOME is their private Windows directory.
#pragma once

#include <optional>
#include <string>

namespace halv::platform {

bool systemRegistry();

enum class RegistryHive { CurrentUser, LocalMachine };

// The string value `name` of key `key_path`; nothing when the key or the value is missing or
// the value is no string.
std::optional<std::string> readRegistryValue(RegistryHive hive, const std::string& key_path,
                                             const std::string& name);

// Writes into `hive`, creating the key. False when the system refused (the machine's hive
// takes an administrator).
bool writeRegistryValue(RegistryHive hive, const std::string& key_path, const std::string& name,
                        const std::string& value);

// Deletes a value; false when it was not there.
bool deleteRegistryValue(RegistryHive hive, const std::string& key_path, const std::string& name);

// Deletes a key with its values; false when it was not there or still has subkeys (a
// registry key with subkeys cannot be deleted).
bool deleteRegistryKey(RegistryHive hive, const std::string& key_path);

// How a hive is named to a person: "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE" (under
// KELVORA_REGISTRY: "HKEY_CURRENT_USER\<that key>\User" or "...\Machine").
std::string registryHiveName(RegistryHive hive);

}  // namespace halv::platform
