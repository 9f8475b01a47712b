// Linux has no system registry: the settings store keeps its hive files.
#include "platform/registry.h"

namespace halv::platform {

bool systemRegistry() { return false; }

std::optional<std::string> readRegistryValue(RegistryHive, const std::string&, const std::string&) {
  return std::nullopt;
}

bool writeRegistryValue(RegistryHive, const std::string&, const std::string&, const std::string&) {
  return false;
}

bool deleteRegistryValue(RegistryHive, const std::string&, const std::string&) { return false; }

bool deleteRegistryKey(RegistryHive, const std::string&) { return false; }

std::string registryHiveName(RegistryHive) { return {}; }

}  // namespace halv::platform
