// Sinks that record what a driver reports, for the conversion and the export.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "convert/conversion_driver.h"

namespace orvo::test {

// Records the operations both sinks share; Sink is ConversionSink or ExportSink.
template <class Sink>
class Recording : public Sink {
 public:
  std::vector<std::string> log;
  std::vector<std::pair<int, int>> fileProgress;
  std::vector<std::pair<int, int>> imageProgress;
  std::vector<std::string> warnings;
  int clears = 0;
  int pumps = 0;
  std::function<void()> onPump;

  void Log(const std::string& line) override { log.push_back(line); }
  int LogLineCount() override { return static_cast<int>(log.size()); }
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
  void Warn(const std::string& text) override { warnings.push_back(text); }
};

using RecordingSink = Recording<ConversionSink>;

}  // namespace orvo::test
