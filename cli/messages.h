// What the program says on standard error. Every diagnostic starts with the program's name,
// so that it stands out among the output of a script or a pipeline; the log lines of a run
// go to standard output as they are.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace orvo::cli {

inline constexpr const char* kProgramName = "orvo";

// "orvo: " and text.
std::string Diagnostic(const std::string& text);

// Writes Diagnostic(text) as one line on standard error.
void Diagnose(const std::string& text);

// "1 image" or "2 images": count, a blank and the noun, its plural made with plural.
std::string Counted(int64_t count, const std::string& one, const std::string& many);

// "2.3 s".
std::string Seconds(std::chrono::steady_clock::duration elapsed);

// How much a command says beside its output: -q says nothing but warnings and errors, -v also
// what it decided (the files a folder gave, the threads, the time taken).
struct Verbosity {
  bool quiet = false;
  bool verbose = false;
};

}  // namespace orvo::cli
