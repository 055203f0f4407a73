#include "platform/local_time.h"

namespace orvo::platform {

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return local;
}

double LocalNowAsDays() {
  std::tm local = LocalNow();
  constexpr double kDaysFrom1899To1970 = 25569.0;
  // The local wall clock read as if it were UTC gives the seconds of the local date and time.
#ifdef _WIN32
  const std::time_t civil = _mkgmtime(&local);
#else
  const std::time_t civil = timegm(&local);
#endif
  return kDaysFrom1899To1970 + static_cast<double>(civil) / 86400.0;
}

}  // namespace orvo::platform
