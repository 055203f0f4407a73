#include "cli/progress.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>

#include "cli/interrupt.h"
#endif

namespace orvo::cli {
namespace {

constexpr int kLabelWidth = 10;  // "libraries " and "images    "
constexpr int kMinBarWidth = 10;
constexpr int kMaxBarWidth = 40;
constexpr int kDefaultWidth = 80;
// Columns kept free at the right edge: the last one, which would wrap the line at once on some
// terminals, and two for the "^C" that a terminal echoes when Ctrl+C is pressed.
constexpr int kFreeColumns = 3;
// The room kept for "  12345 images/s  1:23 left" once the rate is known.
constexpr int kExtrasWidth = 28;
// The rate and the time left are shown once a library's images have run this long.
constexpr double kSecondsBeforeRate = 1.0;

// Set when the terminal changed its size; the next drawing reads the width again.
std::atomic<bool> g_resized{true};
std::atomic<int> g_width{kDefaultWidth};

// Lines of bars on the screen, for a signal handler that erases them.
std::atomic<int> g_linesOnScreen{0};
static_assert(std::atomic<int>::is_always_lock_free);

#ifndef _WIN32
void OnResize(int) { g_resized.store(true); }
#endif

int TerminalWidth() {
#ifdef _WIN32
  // The console sends no signal when it changes its size: its width is read for each drawing.
  g_resized.store(true);
#endif
  if (g_resized.exchange(false)) {
    int width = 0;
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
      width = info.srWindow.Right - info.srWindow.Left + 1;
    }
#else
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) width = size.ws_col;
#endif
    g_width = width > 0 ? width : kDefaultWidth;
  }
  return g_width;
}

// Goes from the end of the last of lines lines of bars to the start of the first, and erases
// from there to the end of the screen (what wrapped below as well).
void EraseSequence(int lines, char* out) {
  if (lines > 1) {
    std::snprintf(out, 32, "\r\x1b[%dA\x1b[J", lines - 1);
  } else {
    std::snprintf(out, 32, "\r\x1b[J");
  }
}

std::string Bar(int position, int maximum, int width) {
  const int filled = maximum > 0 ? std::clamp(static_cast<int>(int64_t{width} * position / maximum), 0, width) : 0;
  std::string bar(static_cast<size_t>(width) + 2, ' ');
  bar.front() = '[';
  bar.back() = ']';
  std::fill_n(bar.begin() + 1, filled, '#');
  return bar;
}

std::string Duration(double seconds) {
  const long total = static_cast<long>(seconds + 0.5);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

std::string Counts(int position, int maximum) { return std::to_string(position) + "/" + std::to_string(maximum); }

}  // namespace

std::vector<std::string> ProgressLines(const ProgressState& state, int width) {
  const int usable = std::max(width - kFreeColumns, 1);
  const bool items = state.itemLabel != nullptr;
  // The counts take the room of their largest form, so the bars keep their width.
  size_t countsWidth = Counts(state.imagesMaximum, state.imagesMaximum).size();
  if (items) countsWidth = std::max(countsWidth, Counts(state.itemsMaximum, state.itemsMaximum).size());
  const int fixed = kLabelWidth + 3 + static_cast<int>(countsWidth);
  int bar = 0;
  bool extras = false;
  if (usable - fixed - kExtrasWidth >= kMinBarWidth) {
    bar = std::min(usable - fixed - kExtrasWidth, kMaxBarWidth);
    extras = true;
  } else if (usable - fixed >= kMinBarWidth) {
    bar = std::min(usable - fixed, kMaxBarWidth);
  }
  const auto line = [&](const char* label, int position, int maximum, const std::string& tail) {
    std::string text = Padded(label, kLabelWidth);
    if (bar > 0) text += Bar(position, maximum, bar) + " ";
    text += tail;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (static_cast<int>(text.size()) > usable) text.resize(static_cast<size_t>(usable));
    return text;
  };
  std::vector<std::string> lines;
  if (items)
    lines.push_back(line(state.itemLabel, state.items, state.itemsMaximum, Counts(state.items, state.itemsMaximum)));
  std::string tail = Counts(state.images, state.imagesMaximum);
  if (extras && state.imagesPerSecond && state.secondsLeft) {
    char text[64];
    std::snprintf(text, sizeof text, "  %.0f images/s  %s left", *state.imagesPerSecond,
                  Duration(*state.secondsLeft).c_str());
    // A rate too large for the room kept is left out rather than cut.
    if (std::strlen(text) <= static_cast<size_t>(kExtrasWidth)) tail = Padded(tail, countsWidth) + text;
  }
  lines.push_back(line("images", state.images, state.imagesMaximum, tail));
  return lines;
}

#ifndef _WIN32
namespace {

// While bars are on the screen of a command that no InterruptStopsRun guards, a stop signal
// still ends it at once, as its default action does, but first erases the bars.
struct sigaction g_previous[std::size(kStopSignals)];
int g_guards = 0;

void OnSignalWithBars(int signal) {
  EraseBarsForSignal();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

void GuardBars() {
  if (g_guards++ > 0) return;
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    struct sigaction current {};
    sigaction(kStopSignals[i], nullptr, &current);
    g_previous[i] = current;
    if (current.sa_handler != SIG_DFL) continue;
    struct sigaction guard {};
    guard.sa_handler = OnSignalWithBars;
    sigemptyset(&guard.sa_mask);
    sigaction(kStopSignals[i], &guard, nullptr);
  }
}

void UnguardBars() {
  if (--g_guards > 0) return;
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    struct sigaction current {};
    sigaction(kStopSignals[i], nullptr, &current);
    // Only the guard's own handler gives way: another may have been put in its place since.
    if (current.sa_handler == OnSignalWithBars) sigaction(kStopSignals[i], &g_previous[i], nullptr);
  }
}

}  // namespace
#endif

void EraseBarsForSignal() {
  const int lines = g_linesOnScreen.exchange(0);
  if (lines == 0) return;
  char sequence[32];
  EraseSequence(lines, sequence);
#ifdef _WIN32
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), sequence, static_cast<DWORD>(std::strlen(sequence)), &written, nullptr);
#else
  const ssize_t written = write(STDERR_FILENO, sequence, std::strlen(sequence));
  static_cast<void>(written);
#endif
}

ProgressBars::ProgressBars(bool enabled, const char* itemLabel) : m_enabled(enabled) {
  m_state.itemLabel = itemLabel;
#ifndef _WIN32
  if (m_enabled) {
    std::signal(SIGWINCH, OnResize);
    GuardBars();
  }
#endif
}

ProgressBars::~ProgressBars() {
  Clear();
#ifndef _WIN32
  if (m_enabled) UnguardBars();
#endif
}

bool ProgressBars::CanDraw() {
#ifdef _WIN32
  // A console that takes the bars' control sequences (virtual-terminal mode, Windows 10 on);
  // NUL passes for a terminal with isatty, and an older console would show the sequences.
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(error, &mode)) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 &&
      SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
    return false;
  }
  return StandardOutputIsTerminal() || GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_DISK;
#else
  if (isatty(STDERR_FILENO) == 0) return false;
  if (StandardOutputIsTerminal()) return true;
  struct stat output {};
  if (fstat(STDOUT_FILENO, &output) != 0) return false;
  if (S_ISREG(output.st_mode)) return true;
  struct stat null {};
  return S_ISCHR(output.st_mode) && stat("/dev/null", &null) == 0 && null.st_rdev == output.st_rdev;
#endif
}

bool ProgressBars::StandardOutputIsTerminal() {
#ifdef _WIN32
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
#else
  return isatty(STDOUT_FILENO) != 0;
#endif
}

void ProgressBars::SetItems(int position, int maximum) {
  m_state.items = position;
  m_state.itemsMaximum = maximum;
  Draw(position == maximum);
}

void ProgressBars::SetImages(int position, int maximum) {
  if (position == 0 || maximum != m_state.imagesMaximum) m_imagesStart = Clock::now();
  m_state.images = position;
  m_state.imagesMaximum = maximum;
  Draw(position == 0);
}

void ProgressBars::Clear() {
  if (!m_enabled || m_lines == 0) return;
  char sequence[32];
  EraseSequence(m_lines, sequence);
  g_linesOnScreen = 0;
  std::fputs(sequence, stderr);
  std::fflush(stderr);
  m_lines = 0;
}

void ProgressBars::Draw(bool force) {
  if (!m_enabled) return;
  const auto now = Clock::now();
  if (!force && m_lines > 0 && now - m_lastDraw < std::chrono::milliseconds(100)) return;
  m_lastDraw = now;
  const double elapsed = std::chrono::duration<double>(now - m_imagesStart).count();
  m_state.imagesPerSecond.reset();
  m_state.secondsLeft.reset();
  if (elapsed >= kSecondsBeforeRate && m_state.images > 0) {
    m_state.imagesPerSecond = m_state.images / elapsed;
    m_state.secondsLeft = (m_state.imagesMaximum - m_state.images) / *m_state.imagesPerSecond;
  }
  const std::vector<std::string> lines = ProgressLines(m_state, TerminalWidth());
  std::string text;
  if (m_lines > 0) {
    char sequence[32];
    EraseSequence(m_lines, sequence);
    text = sequence;
  }
  for (size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? "" : "\n") + lines[i];
  // Written in one piece, so the terminal never shows half a drawing.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  m_lines = static_cast<int>(lines.size());
  g_linesOnScreen = m_lines;
}

}  // namespace orvo::cli
