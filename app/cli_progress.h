// Progress bars on a terminal: one for the items of a run, one for the images of the
// current library, drawn on standard error at most ten times a second.
#pragma once

#include <chrono>
#include <string>

namespace orvo::cli {

class ProgressBars {
 public:
  // Draws only when enabled (standard error is a terminal and the user did not ask for quiet).
  explicit ProgressBars(bool enabled);
  ~ProgressBars();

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
  int m_items = 0;
  int m_itemsMaximum = 0;
  int m_images = 0;
  int m_imagesMaximum = 0;
  Clock::time_point m_imagesStart = Clock::now();
  Clock::time_point m_lastDraw{};
};

}  // namespace orvo::cli
