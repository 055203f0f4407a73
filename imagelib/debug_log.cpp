/*
 * Appends one time-stamped line to a fixed log file and throws std::runtime_error when the file
 * cannot be opened or written.
 */
#include "imagelib/debug_log.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <stdexcept>

#include "platform/file_lookup.h"
#include "platform/local_time.h"

namespace orvo {

void WriteDebugLog(const std::string& text) {
  const std::tm local = platform::LocalNow();
  // Year, month, day and hour carry no leading zeros; minutes and seconds have two digits.
  char stamp[64];
  // The short date, a blank and the long time; the time is left out at exactly midnight.
  if (local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0) {
    std::snprintf(stamp, sizeof stamp, "%d/%d/%d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  } else {
    std::snprintf(stamp, sizeof stamp, "%d/%d/%d %d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);
  }
  // Binary mode writes the \r\n line end unchanged.
  std::ofstream log(platform::ResolveForWriting("GameImageDaebug.txt"), std::ios::app | std::ios::binary);
  if (!log) throw std::runtime_error("GameImageDaebug.txt: cannot open");
  log << stamp << ' ' << text << "\r\n";
  if (!log) throw std::runtime_error("GameImageDaebug.txt: cannot write");
}

}  // namespace orvo
