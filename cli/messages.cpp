/*
 * Formats what the commands say: Diagnose prefixes the program's name through Diagnostic and ends
 * the line itself, and Counted and Seconds build the numbers inside such lines.
 */
#include "cli/messages.h"

#include <cstdio>
#include <iostream>

namespace orvo::cli {

std::string Diagnostic(const std::string& text) { return std::string(kProgramName) + ": " + text; }

void Diagnose(const std::string& text) { std::cerr << Diagnostic(text) << '\n'; }

std::string Counted(int64_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Seconds(std::chrono::steady_clock::duration elapsed) {
  char text[32];
  // One decimal, rounded by printf: 2.34 seconds gives "2.3 s".
  std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(elapsed).count());
  return text;
}

}  // namespace orvo::cli
