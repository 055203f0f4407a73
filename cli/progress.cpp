#include "cli/progress.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace orvo::cli {
namespace {

constexpr int kLabelWidth = 10;  // "libraries " and "images    "
constexpr int kMinBarWidth = 10;
constexpr int kMaxBarWidth = 40;
constexpr int kDefaultWidth = 80;

// Set when the terminal changed its size; the next drawing reads the width again.
std::atomic<bool> g_resized{true};
std::atomic<int> g_width{kDefaultWidth};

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
  std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

std::string Padded(const char* label) {
  std::string text = label;
  if (text.size() < kLabelWidth) text.resize(kLabelWidth, ' ');
  return text;
}

// label, a bar as wide as the room allows, then the counts and, room permitting, extras.
std::string Line(const char* label, int position, int maximum, const std::string& counts, const std::string& extras,
                 int usable) {
  const std::string head = Padded(label);
  for (const std::string& tail : {counts + extras, counts}) {
    const int room = usable - static_cast<int>(head.size()) - 3 - static_cast<int>(tail.size());
    if (room >= kMinBarWidth) return head + Bar(position, maximum, std::min(room, kMaxBarWidth)) + " " + tail;
  }
  std::string line = head + counts;
  if (static_cast<int>(line.size()) > usable) line.resize(static_cast<size_t>(std::max(usable, 0)));
  return line;
}

}  // namespace

std::pair<std::string, std::string> ProgressLines(const ProgressState& state, int width) {
  const int usable = std::max(width - 1, 1);
  const std::string itemCounts = std::to_string(state.items) + "/" + std::to_string(state.itemsMaximum);
  const std::string imageCounts = std::to_string(state.images) + "/" + std::to_string(state.imagesMaximum);
  char extras[64];
  std::snprintf(extras, sizeof extras, "  %.0f images/s  %s left", state.imagesPerSecond,
                Duration(state.secondsLeft).c_str());
  return {Line(state.itemLabel, state.items, state.itemsMaximum, itemCounts, "", usable),
          Line("images", state.images, state.imagesMaximum, imageCounts, extras, usable)};
}

ProgressBars::ProgressBars(bool enabled, const char* itemLabel) : m_enabled(enabled) {
  m_state.itemLabel = itemLabel;
#ifndef _WIN32
  if (m_enabled) std::signal(SIGWINCH, OnResize);
#endif
}

ProgressBars::~ProgressBars() { Clear(); }

bool ProgressBars::StandardErrorIsTerminal() {
#ifdef _WIN32
  // A console that takes the bars' control sequences (virtual-terminal mode, Windows 10 on);
  // NUL passes for a terminal with isatty, and an older console would show the sequences.
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(error, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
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
  if (position == 0) m_imagesStart = Clock::now();
  m_state.images = position;
  m_state.imagesMaximum = maximum;
  Draw(position == 0);
}

void ProgressBars::Clear() {
  if (!m_enabled || !m_drawn) return;
  // Up one line, clear both lines, stay at the start of the first.
  std::fputs("\r\x1b[2K\x1b[1A\r\x1b[2K", stderr);
  std::fflush(stderr);
  m_drawn = false;
}

void ProgressBars::Draw(bool force) {
  if (!m_enabled) return;
  const auto now = Clock::now();
  if (!force && m_drawn && now - m_lastDraw < std::chrono::milliseconds(100)) return;
  m_lastDraw = now;
  const double elapsed = std::chrono::duration<double>(now - m_imagesStart).count();
  m_state.imagesPerSecond = elapsed > 0 ? m_state.images / elapsed : 0.0;
  m_state.secondsLeft =
      m_state.imagesPerSecond > 0 ? (m_state.imagesMaximum - m_state.images) / m_state.imagesPerSecond : 0.0;
  const auto [items, images] = ProgressLines(m_state, TerminalWidth());
  if (m_drawn) std::fputs("\r\x1b[2K\x1b[1A\r\x1b[2K", stderr);
  std::fprintf(stderr, "%s\n%s", items.c_str(), images.c_str());
  std::fflush(stderr);
  m_drawn = true;
}

}  // namespace orvo::cli
