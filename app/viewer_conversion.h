// "转换为WZL…" of the library viewer: a WIL or WIS library converted into a WZL library as the
// conversion tool converts one, image by image, into a file the user chose.
#pragma once

#include <functional>
#include <string>

namespace orvo::desktop {

// Converts the library at source into a WZL library at target, holding target's folder, the
// new library put in place only when complete. Tells progress the images done out of the
// count. Throws when source is no library or target cannot be written.
void ConvertLibraryToWzl(const std::string& source, const std::string& target,
                         const std::function<void(int done, int count)>& progress);

}  // namespace orvo::desktop
