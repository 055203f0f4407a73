// The local date and time of the moment, as the platform's clock gives it.
#pragma once

#include <ctime>

namespace orvo::platform {

std::tm LocalNow();

// The local date and time as days since 30 December 1899, the time of day as the fraction.
double LocalNowAsDays();

}  // namespace orvo::platform
