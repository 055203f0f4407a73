// What the benchmarks share: a scratch folder in memory where the system has one, and runs of
// the command-line program measured as processes of their own.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace orvo::bench {

// A folder for generated libraries and outputs, kept between runs so that large inputs are
// made once; memory-backed when /dev/shm exists.
inline std::filesystem::path ScratchFolder(const std::string& name) {
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                               : std::filesystem::temp_directory_path();
  std::filesystem::path path = base / name;
  std::filesystem::create_directories(path);
  return path;
}

// The command-line program built beside the benchmarks, or an empty path when there is none.
inline std::filesystem::path OrvoProgram() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path program = self.parent_path().parent_path() / "orvo";
  return std::filesystem::exists(program) ? program : std::filesystem::path();
}

struct Measurement {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time of all its threads
  double peakMegabytes = 0;
  bool succeeded = false;
};

// Runs the program with arguments in folder, its output thrown away; gives its wall time and
// peak resident memory. posix_spawn shares the benchmark's memory until the exec, so the peak
// is the program's own.
inline Measurement Run(const std::filesystem::path& folder, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  Measurement result;
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int error = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    return result;
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  result.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
  result.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!result.succeeded) std::fprintf(stderr, "%s %s failed\n", argv[0], argv[1]);
  return result;
}

}  // namespace orvo::bench
