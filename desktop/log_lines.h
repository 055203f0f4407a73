// The log lines of the drivers as a tool window shows them: in the interface's language. The
// drivers write the lines the command line prints (in Chinese); the English interface says
// them in English, the Chinese one shows them byte for byte.
#pragma once

#include <string>

#include <QString>

namespace orvo::desktop {

QString LogLineInLanguage(const std::string& line);

}  // namespace orvo::desktop
