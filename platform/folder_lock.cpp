#include "platform/folder_lock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace orvo::platform {

#ifdef _WIN32

FolderLock::FolderLock(const std::filesystem::path& folder) : m_file(folder / kFileName) {
  // The file goes when its last handle closes, also when the program is killed.
  HANDLE handle =
      CreateFileW(m_file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  OVERLAPPED whole{};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    m_state = error == ERROR_LOCK_VIOLATION ? State::Busy : State::Unavailable;
    return;
  }
  m_handle = handle;
  m_state = State::Held;
}

FolderLock::~FolderLock() {
  if (m_handle == nullptr) return;
  OVERLAPPED whole{};
  UnlockFileEx(m_handle, 0, 1, 0, &whole);
  CloseHandle(m_handle);
}

#else

FolderLock::FolderLock(const std::filesystem::path& folder) : m_file(folder / kFileName) {
  for (;;) {
    const int descriptor = ::open(m_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) return;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
      const bool busy = errno == EWOULDBLOCK;
      ::close(descriptor);
      m_state = busy ? State::Busy : State::Unavailable;
      return;
    }
    // The run that held the folder before may have removed the file between our open and our
    // lock: then the lock is on a file nobody else can find, and the file at the name is new.
    struct stat locked {};
    struct stat named {};
    if (::fstat(descriptor, &locked) == 0 && ::lstat(m_file.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
        locked.st_ino == named.st_ino) {
      m_descriptor = descriptor;
      m_state = State::Held;
      return;
    }
    ::close(descriptor);
  }
}

FolderLock::~FolderLock() {
  if (m_descriptor < 0) return;
  // Removed while still locked, so a run waiting for the name finds a new file.
  ::unlink(m_file.c_str());
  ::close(m_descriptor);
}

#endif

}  // namespace orvo::platform
