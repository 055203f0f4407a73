// Progress bars on a terminal: one for the items of a run, one for the images of the
// current library, drawn on standard error at most ten times a second.
#pragma once

#include <chrono>
#include <iostream>
#include <string>
#include <utility>

namespace orvo::cli {

// What the two bars show.
struct ProgressState {
  const char* itemLabel = "libraries";
  int items = 0;
  int itemsMaximum = 0;
  int images = 0;
  int imagesMaximum = 0;
  double imagesPerSecond = 0;
  double secondsLeft = 0;
};

// The two lines of the bars for a terminal of width columns. Neither reaches the last column,
// so neither wraps: a narrow terminal loses the rate and the time left first, then the bars.
std::pair<std::string, std::string> ProgressLines(const ProgressState& state, int width);

class ProgressBars {
 public:
  // Draws only when enabled (standard error is a terminal and the user did not ask for quiet).
  explicit ProgressBars(bool enabled, const char* itemLabel = "libraries");
  // Removes the bars, also when the command ends with an error.
  ~ProgressBars();
  ProgressBars(const ProgressBars&) = delete;
  ProgressBars& operator=(const ProgressBars&) = delete;

  static bool StandardErrorIsTerminal();

  void SetItems(int position, int maximum);
  void SetImages(int position, int maximum);
  // Removes the bars so that a line can be printed; they come back at the next update.
  void Clear();
  // Draws if the last drawing is older than a tenth of a second, or when forced.
  void Draw(bool force = false);

 private:
  using Clock = std::chrono::steady_clock;

  bool m_enabled;
  bool m_drawn = false;
  ProgressState m_state;
  Clock::time_point m_imagesStart = Clock::now();
  Clock::time_point m_lastDraw{};
};

// What the commands' sinks share: log lines on standard output, the bars on standard error
// (none when quiet or when standard error is no terminal), a count of the lines logged.
// Sink is ConversionSink or ExportSink; the subclass adds the rest of the interface.
template <class Sink>
class TerminalSink : public Sink {
 public:
  explicit TerminalSink(bool quiet = false)
      : m_quiet(quiet), m_bars(!quiet && ProgressBars::StandardErrorIsTerminal()) {}

  void Log(const std::string& line) override {
    ++m_lines;
    if (m_quiet) return;
    m_bars.Clear();
    std::cout << line << '\n' << std::flush;
    m_bars.Draw(true);
  }
  int LogLineCount() override { return m_lines; }
  // Lines already printed stay on the terminal; only the count starts again.
  void ClearLog() override { m_lines = 0; }
  // Damaged libraries and images go to standard error, also when quiet.
  void Warn(const std::string& text) override {
    m_bars.Clear();
    std::cerr << text << '\n';
    m_bars.Draw(true);
  }
  void SetFileProgress(int position, int maximum) override { m_bars.SetItems(position, maximum); }
  void SetImageProgress(int position, int maximum) override { m_bars.SetImages(position, maximum); }
  void Finish() { m_bars.Clear(); }

 protected:
  bool m_quiet;
  ProgressBars m_bars;
  int m_lines = 0;
};

}  // namespace orvo::cli
