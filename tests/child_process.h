// Child processes for the tests, the same on POSIX systems and Windows: a program with its
// arguments (no shell), in a working folder of its choice, with variables set, its output in
// files, and killed at a chosen moment when a test needs a crash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace orvo::test {

struct ProcessOptions {
  std::filesystem::path workingFolder;  // empty: the tests' own
  // Variables set for the child (an empty value sets the variable empty).
  std::vector<std::pair<std::string, std::string>> environment;
  // Files that take standard output and standard error; empty: the output is dropped.
  // Standard input is always empty.
  std::filesystem::path output;
  std::filesystem::path error;
  // Standard error goes where standard output goes, the two interleaved as written (2>&1);
  // error is then not used.
  bool errorIntoOutput = false;
  // Files grow to at most this many bytes (0: no limit). POSIX only: Windows has no such limit.
  uint64_t fileSizeLimit = 0;
  // The address space holds at most this many bytes (0: no limit). POSIX only.
  uint64_t memoryLimit = 0;
};

class Process {
 public:
  // Starts program; fails the test's process with an exception when it cannot.
  Process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
          const ProcessOptions& options = {});
  // Kills the process if it still runs.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Ends the process at once, as a crash or a power cut would; gives whether it still ran.
  bool Kill();
#ifndef _WIN32
  // Sends the process a signal (SIGTERM, SIGHUP, ...); gives whether it still ran.
  bool Signal(int signal);
#endif
  // Waits for the end; gives the exit code, or -1 when it was killed.
  int Wait();

 private:
#ifdef _WIN32
  void* m_process = nullptr;
  bool m_killed = false;
#else
  int m_pid = -1;
#endif
  bool m_waited = false;
  int m_exitCode = -1;
};

// The orvo command-line program the tests run.
std::filesystem::path OrvoProgram();

// The words of a command written as a shell would take them apart: blanks separate words,
// 'single' and "double" quotes keep blanks and each other's quotes. No other character is
// special (a Windows path keeps its backslashes).
std::vector<std::string> SplitCommandWords(const std::string& text);

}  // namespace orvo::test
