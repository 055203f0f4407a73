// One writer per output folder: an exclusive advisory lock, held through a lock file inside the
// folder for as long as a run writes there. Both programs take it, so neither a second desktop
// program nor the command line can write into a folder a run is writing.
#pragma once

#include <filesystem>
#include <memory>

namespace orvo::platform {

class FolderLock {
 public:
  enum class State {
    Held,         // this run holds the folder
    Busy,         // another run holds it
    Unavailable,  // no lock file can be made there (a missing or read-only folder)
  };

  // Tries to lock folder without waiting.
  explicit FolderLock(const std::filesystem::path& folder);
  // Releases the lock and removes the lock file.
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  State Status() const { return m_state; }

  // The name of the lock file inside a locked folder.
  static constexpr const char* kFileName = ".orvo-lock";

 private:
  std::filesystem::path m_file;
  State m_state = State::Unavailable;
#ifdef _WIN32
  void* m_handle = nullptr;
#else
  int m_descriptor = -1;
#endif
};

}  // namespace orvo::platform
