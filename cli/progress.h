// Progress bars on a terminal: one for the items of a run, one for the images of the
// current library, drawn on standard error at most ten times a second.
#pragma once

#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/messages.h"

namespace orvo::cli {

// What the bars show.
struct ProgressState {
  // The label of the items bar; none for a command with one bar, for the images alone.
  const char* itemLabel = "libraries";
  int items = 0;
  int itemsMaximum = 0;
  int images = 0;
  int imagesMaximum = 0;
  // Known once the images of a library have run for a while; nothing is shown before.
  std::optional<double> imagesPerSecond;
  std::optional<double> secondsLeft;
};

// The lines of the bars for a terminal of width columns: the items line, when there is one,
// and the images line. No line comes within two columns of the right edge, so neither wraps,
// not even behind the "^C" a terminal echoes; both bars are equally wide and start in the same
// column, and keep their width while the counts grow. A narrow terminal loses the room for the
// rate and the time left first, then the bars.
std::vector<std::string> ProgressLines(const ProgressState& state, int width);

class ProgressBars {
 public:
  // Draws only when enabled (see CanDraw, and the user did not ask for quiet); one bar for the
  // images alone without an itemLabel.
  explicit ProgressBars(bool enabled, const char* itemLabel = "libraries");
  // Removes the bars, also when the command ends with an error.
  ~ProgressBars();
  ProgressBars(const ProgressBars&) = delete;
  ProgressBars& operator=(const ProgressBars&) = delete;

  // Whether bars can be drawn without colliding with the log: standard error is a terminal,
  // and standard output is a terminal, a file or the null device. Not with a pipe: its reader
  // (tee, less) may write to the same terminal at any moment.
  static bool CanDraw();
  static bool StandardOutputIsTerminal();

  void SetItems(int position, int maximum);
  void SetImages(int position, int maximum);
  // Removes the bars so that a line can be printed; they come back at the next update.
  void Clear();
  // Draws if the last drawing is older than a tenth of a second, or when forced.
  void Draw(bool force = false);

 private:
  using Clock = std::chrono::steady_clock;

  bool m_enabled;
  int m_lines = 0;  // lines of bars on the screen
  ProgressState m_state;
  Clock::time_point m_imagesStart = Clock::now();
  Clock::time_point m_lastDraw{};
};

// Erases the bars on the screen, if any, from a signal handler that is about to end the
// program: only calls that a handler may make.
void EraseBarsForSignal();

// Log lines on standard output as they come to a terminal; to a file or a pipe, gathered and
// written at least every tenth of a second, not with a call to the system for each line of a
// run over many small files. Standard error is tied to standard output, so an error or
// warning still follows the lines before it.
class LogLines {
 public:
  LogLines() : m_terminal(ProgressBars::StandardOutputIsTerminal()) {}
  ~LogLines() { std::cout.flush(); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  bool ToTerminal() const { return m_terminal; }

  void Write(const std::string& line) {
    std::cout << line << '\n';
    if (m_terminal) {
      std::cout.flush();
    } else {
      m_waiting = true;
      FlushIfDue();
    }
  }
  // Writes the lines gathered when the last write is a tenth of a second old.
  void FlushIfDue() {
    if (!m_waiting) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastFlush < std::chrono::milliseconds(100)) return;
    Flush();
    m_lastFlush = now;
  }
  void Flush() {
    std::cout.flush();
    m_waiting = false;
  }

 private:
  bool m_terminal;
  bool m_waiting = false;
  std::chrono::steady_clock::time_point m_lastFlush{};
};

// What the commands' sinks share: log lines on standard output, the bars on standard error
// (none when quiet or where they could collide with the log), a count of the lines logged.
// Sink is ConversionSink or ExportSink; the subclass adds the rest of the interface.
template <class Sink>
class TerminalSink : public Sink {
 public:
  explicit TerminalSink(bool quiet = false) : m_quiet(quiet), m_bars(!quiet && ProgressBars::CanDraw()) {}

  void Log(const std::string& line) override {
    ++m_lines;
    if (m_quiet) return;
    // The bars make room only for lines that go to the terminal they are drawn on; the others
    // go to a file.
    if (!m_log.ToTerminal()) return m_log.Write(line);
    m_bars.Clear();
    m_log.Write(line);
    m_bars.Draw(true);
  }
  int LogLineCount() override { return m_lines; }
  // Lines already printed stay on the terminal; only the count starts again.
  void ClearLog() override { m_lines = 0; }
  // Damaged libraries and images go to standard error, also when quiet.
  void Warn(const std::string& text) override {
    m_bars.Clear();
    Diagnose(text);
    m_bars.Draw(true);
  }
  void SetFileProgress(int position, int maximum) override {
    m_log.FlushIfDue();
    m_bars.SetItems(position, maximum);
  }
  void SetImageProgress(int position, int maximum) override {
    m_log.FlushIfDue();
    m_bars.SetImages(position, maximum);
  }
  void Finish() {
    m_log.Flush();
    m_bars.Clear();
  }

 protected:
  bool m_quiet;
  LogLines m_log;
  ProgressBars m_bars;
  int m_lines = 0;
};

}  // namespace orvo::cli
