#include "cli/progress.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

namespace orvo::cli {
namespace {

constexpr int kBarWidth = 30;

std::string Bar(int position, int maximum) {
  const int filled =
      maximum > 0 ? std::clamp(static_cast<int>(int64_t{kBarWidth} * position / maximum), 0, kBarWidth) : 0;
  std::string bar(kBarWidth + 2, ' ');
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

}  // namespace

ProgressBars::ProgressBars(bool enabled) : m_enabled(enabled) {}

ProgressBars::~ProgressBars() { Clear(); }

bool ProgressBars::StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

void ProgressBars::SetItems(int position, int maximum) {
  m_items = position;
  m_itemsMaximum = maximum;
  Draw(position == maximum);
}

void ProgressBars::SetImages(int position, int maximum) {
  if (position == 0) m_imagesStart = Clock::now();
  m_images = position;
  m_imagesMaximum = maximum;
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
  const double rate = elapsed > 0 ? m_images / elapsed : 0.0;
  const double left = rate > 0 ? (m_imagesMaximum - m_images) / rate : 0.0;
  char images[160];
  std::snprintf(images, sizeof images, "images    %s %d/%d  %.0f images/s  %s left",
                Bar(m_images, m_imagesMaximum).c_str(), m_images, m_imagesMaximum, rate, Duration(left).c_str());
  const std::string items = "libraries " + Bar(m_items, m_itemsMaximum) + " " + std::to_string(m_items) + "/" +
                            std::to_string(m_itemsMaximum);
  if (m_drawn) std::fputs("\r\x1b[2K\x1b[1A\r\x1b[2K", stderr);
  std::fprintf(stderr, "%s\n%s", items.c_str(), images);
  std::fflush(stderr);
  m_drawn = true;
}

}  // namespace orvo::cli
