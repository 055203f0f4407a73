/*
 * Converts one library into a WZL library for the viewer, with the same image copying the
 * conversion tool uses. A lock on the target's folder keeps a second run from writing there at the
 * same time. The source opens read-only, and its images are copied into new library files through
 * a sink that passes on only image progress. The new files are put in place only after every image
 * has been copied.
 */
#include "app/viewer_conversion.h"

#include <filesystem>
#include <stdexcept>

#include "convert/conversion_driver.h"
#include "imagelib/library_factory.h"
#include "imagelib/library_files.h"
#include "platform/file_lookup.h"
#include "platform/folder_lock.h"
#include "platform/path_text.h"

namespace orvo::desktop {
namespace {

namespace fs = std::filesystem;

// Hands the images done to the viewer's progress; a conversion of one library has no log.
class ProgressSink : public ConversionSink {
 public:
  explicit ProgressSink(const std::function<void(int, int)>& progress) : m_progress(progress) {}
  void Log(const std::string&) override {}
  int LogLineCount() override { return 0; }
  void ClearLog() override {}
  void SetFileProgress(int, int) override {}
  void SetImageProgress(int position, int maximum) override {
    if (m_progress) m_progress(position, maximum);
  }
  void PumpMessages() override {}

 private:
  // This is a reference, not a copy, so the sink must not outlive the caller's function;
  // ConvertLibraryToWzl keeps it local to one call.
  const std::function<void(int, int)>& m_progress;
};

}  // namespace

void ConvertLibraryToWzl(const std::string& source, const std::string& target,
                         const std::function<void(int done, int count)>& progress) {
  const fs::path targetPath = platform::ResolveForWriting(target);
  // A target with no folder part locks the working folder instead.
  const platform::FolderLock lock(targetPath.has_parent_path() ? targetPath.parent_path() : fs::path("."));
  if (lock.Status() == platform::FolderLock::State::Busy) {
    throw std::runtime_error(platform::NativePathText(targetPath.parent_path()) + " is being written by another run");
  }
  auto library = OpenImageLibrary(source, "", true, FileAccess::ReadOnly);
  if (!library) throw std::runtime_error(DescribeOpenFailure(source));
  NewLibraryFiles files(target, kLibraryWzl, "");
  ProgressSink sink(progress);
  CopyImages(library.get(), &files.Library(), sink);
  library.reset();
  files.PutInPlace();
}

}  // namespace orvo::desktop
