// What every benchmark program of ours does around its figures: a private folder for the run
// and the engine started as the programs start it.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/isam.h"

namespace halv::bench {

// A private folder for the files of the run, removed at the end; it is also the working
// directory, so the engine's status log (only written on damage) lands there too.
class RunFolder {
 public:
  explicit RunFolder(const std::string& prefix) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    home_ = fs::current_path();
    fs::current_path(path_);
  }
  ~RunFolder() {
    std::error_code ec;
    std::filesystem::current_path(home_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

 private:
  std::filesystem::path path_, home_;
};

// Parses the command line with three repetitions unless it asks otherwise (a later flag
// wins), makes the run folder and starts the engine. Null after a message on stderr.
inline std::unique_ptr<RunFolder> StartBenchmarks(int argc, char** argv, const std::string& prefix) {
  static char repetitions[] = "--benchmark_repetitions=3";
  std::vector<char*> args(argv, argv + argc);
  args.insert(args.begin() + 1, repetitions);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return nullptr;
  std::unique_ptr<RunFolder> folder;
  try {
    folder = std::make_unique<RunFolder>(prefix);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return nullptr;
  }
  if (int rc = store::InitISAM(6, 50, 32); rc != store::kOk) {
    std::fprintf(stderr, "InitISAM error %d\n", rc);
    return nullptr;
  }
  return folder;
}

}  // namespace halv::bench
