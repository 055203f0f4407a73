// One writer per output folder: an exclusive advisory lock, held through a lock file inside the
// folder for as long as a run writes there. Both programs take it, so neither a second desktop
// program nor the command line can write into a folder a run is writing.
#pragma once

#include <filesystem>
#include <memory>

namespace orvo::platform {

// The lock file goes with its lock on every way out of the process but a kill that cannot be
// caught: the destructor removes it, and while a folder is held a signal that ends the process
// (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGABRT, where the program leaves it to its
// default action) or a call of exit() removes it first. On Windows the system removes it with
// the last handle, however the process ends.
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
  State m_state = State::Unavailable;
#ifdef _WIN32
  std::filesystem::path m_file;
  void* m_handle = nullptr;
#else
  int m_folder = -1;  // the folder, which the lock file is removed from by a signal handler
  int m_descriptor = -1;
#endif
};

// Removes the lock files of the folders this process holds, for a process about to end without
// running its destructors (a handler of a signal that ends it). Safe in a signal handler.
void RemoveHeldLockFiles() noexcept;

}  // namespace orvo::platform
