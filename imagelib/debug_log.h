// The debug log: GameImageDaebug.txt in the working folder, where a library that fails to
// close leaves one line.
#pragma once

#include <string>

namespace orvo {

// Appends one time-stamped line to GameImageDaebug.txt in the working folder.
void WriteDebugLog(const std::string& text);

}  // namespace orvo
