#include "platform/folder_lock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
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

void RemoveHeldLockFiles() noexcept {}

#else

namespace {

// The folders this process holds, as descriptors plus 1 (0: a free slot), for a signal handler
// to remove their lock files from. A lock beyond the slots is held all the same, only not
// cleaned up by a signal.
constexpr size_t kHeldSlots = 64;
std::atomic<int> g_heldFolders[kHeldSlots];
static_assert(std::atomic<int>::is_always_lock_free);
// The process that noted them: a child forked from it holds none of them.
std::atomic<pid_t> g_holder{0};

// The signals whose default action ends the process; the lock files go first.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGABRT};

void RemoveAndEnd(int signal) {
  RemoveHeldLockFiles();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  // Delivered with the default action as soon as this handler returns.
  raise(signal);
}

void RemoveAtExit() { RemoveHeldLockFiles(); }

// Once per process, when it first holds a folder: a signal that the program leaves to its
// default action, or exit(), removes the lock files before the process ends.
void GuardTheWaysOut() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const int signal : kEndingSignals) {
      struct sigaction current {};
      if (sigaction(signal, nullptr, &current) != 0) continue;
      if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = RemoveAndEnd;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      sigaction(signal, &action, nullptr);
    }
    std::atexit(RemoveAtExit);
  });
}

void NoteHeld(int folder) {
  g_holder.store(getpid());
  for (std::atomic<int>& slot : g_heldFolders) {
    int free = 0;
    if (slot.compare_exchange_strong(free, folder + 1)) return;
  }
}

void NoteReleased(int folder) {
  for (std::atomic<int>& slot : g_heldFolders) {
    int held = folder + 1;
    if (slot.compare_exchange_strong(held, 0)) return;
  }
}

int OpenFolder(const std::filesystem::path& folder) {
#ifdef O_PATH
  return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
}

}  // namespace

void RemoveHeldLockFiles() noexcept {
  if (g_holder.load() != getpid()) return;
  for (std::atomic<int>& slot : g_heldFolders) {
    const int held = slot.load();
    if (held != 0) ::unlinkat(held - 1, FolderLock::kFileName, 0);
  }
}

FolderLock::FolderLock(const std::filesystem::path& folder) {
  GuardTheWaysOut();
  m_folder = OpenFolder(folder);
  if (m_folder < 0) return;
  for (;;) {
    const int descriptor = ::openat(m_folder, kFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) break;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
      const bool busy = errno == EWOULDBLOCK;
      ::close(descriptor);
      m_state = busy ? State::Busy : State::Unavailable;
      break;
    }
    // The run that held the folder before may have removed the file between our open and our
    // lock: then the lock is on a file nobody else can find, and the file at the name is new.
    struct stat locked {};
    struct stat named {};
    if (::fstat(descriptor, &locked) == 0 && ::fstatat(m_folder, kFileName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
      m_descriptor = descriptor;
      m_state = State::Held;
      NoteHeld(m_folder);
      return;
    }
    ::close(descriptor);
  }
  ::close(m_folder);
  m_folder = -1;
}

FolderLock::~FolderLock() {
  if (m_descriptor < 0) return;
  NoteReleased(m_folder);
  // Removed while still locked, so a run waiting for the name finds a new file.
  ::unlinkat(m_folder, kFileName, 0);
  ::close(m_descriptor);
  ::close(m_folder);
}

#endif

}  // namespace orvo::platform
