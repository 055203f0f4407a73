// A conversion sink that records what the driver reports.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "convert/conversion_driver.h"

namespace orvo::test {

// Keeps every call the driver makes as plain data a test can inspect afterwards; each progress
// call is appended in order as a (position, maximum) pair.
class RecordingSink : public ConversionSink {
 public:
  std::vector<std::string> log;
  std::vector<std::pair<int, int>> fileProgress;
  std::vector<std::pair<int, int>> imageProgress;
  int clears = 0;
  int pumps = 0;
  // Runs on each PumpMessages after the pump count is raised, so a test can act in the middle of a
  // run; when empty it is skipped.
  std::function<void()> onPump;

  void Log(const std::string& line) override { log.push_back(line); }
  int LogLineCount() override { return static_cast<int>(log.size()); }
  // Counts clears as well as emptying the log, so a test can tell an emptied log from one that was
  // never written.
  void ClearLog() override {
    log.clear();
    ++clears;
  }
  void SetFileProgress(int position, int maximum) override { fileProgress.emplace_back(position, maximum); }
  void SetImageProgress(int position, int maximum) override { imageProgress.emplace_back(position, maximum); }
  void PumpMessages() override {
    ++pumps;
    if (onPump) onPump();
  }
};

}  // namespace orvo::test
