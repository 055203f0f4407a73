/*
 * Starts the tests' child processes and splits command text into words for them. Building a
 * Process starts the program with standard input empty, standard output and error sent to files or
 * dropped, and the chosen variables, working folder and limits. Wait then reaps the child once and
 * keeps its exit code; Kill and Signal act only before that. The destructor kills and reaps a
 * child that was never waited for. Each function has one branch for Windows, through
 * CreateProcessW, and one for POSIX, through fork and execv.
 */
#include "child_process.h"

#include <algorithm>
#include <cwchar>
#include <stdexcept>

#include "platform/path_text.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/codepage.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace orvo::test {
namespace fs = std::filesystem;

// A quote starts a word even when nothing follows it, so a pair of quotes gives an empty word: a
// 'b c' "" yields a, b c and the empty word, and a"b c"d yields the single word ab cd.
std::vector<std::string> SplitCommandWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (const char c : text) {
    // Inside quotes every character joins the word until the same kind of quote closes it, blanks
    // and the other kind of quote included.
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  // A quote still open at the end is an error; it is not read as a word running to the end.
  if (quote != 0) throw std::invalid_argument("unclosed quote in: " + text);
  if (inWord) words.push_back(word);
  return words;
}

#ifdef _WIN32

namespace {

// One argument quoted as the C runtime takes a command line apart: backslashes count only
// before a quote.
std::wstring Quoted(const std::wstring& argument) {
  // An argument without blanks or quotes goes through as it is. An empty argument is still quoted,
  // or the child would see no argument at all.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes just before a quote are doubled, and one more escapes the quote; elsewhere they
    // stay single. So a\b" becomes "a\b\"".
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

// A handle the child inherits: a file made anew for output, or NUL.
HANDLE InheritedFile(const fs::path& path, bool write) {
  // The handle is inheritable, which CreateProcessW needs, with its inherit flag set, to pass it
  // to the child.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // An empty path opens the existing NUL device. A named output file is created, or truncated if
  // it exists.
  const wchar_t* name = path.empty() ? L"NUL" : path.c_str();
  return CreateFileW(name, write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     write && !path.empty() ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The process's environment with the variables of options changed, as a block of
// "NAME=value" strings sorted by name (without regard to case), as Windows wants it.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::wstring> entries;
  wchar_t* block = GetEnvironmentStringsW();
  // GetEnvironmentStringsW gives a run of null-terminated strings ended by an empty one; each
  // string is copied before the block is freed.
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) entries.emplace_back(entry);
  FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : changes) {
    const std::wstring wideName = platform::WideFromUtf8(name);
    std::erase_if(entries, [&](const std::wstring& entry) {
      // The name must be followed directly by '='. Changing PATH therefore removes PATH=... in any
      // letter case but leaves PATHEXT=... alone, and a later change of the same name replaces an
      // earlier one.
      return entry.size() > wideName.size() && entry[wideName.size()] == L'=' &&
             _wcsnicmp(entry.c_str(), wideName.c_str(), wideName.size()) == 0;
    });
    entries.push_back(wideName + L"=" + platform::WideFromUtf8(value));
  }
  std::sort(entries.begin(), entries.end(),
            [](const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
  std::wstring result;
  for (const std::wstring& entry : entries) result += entry + L'\0';
  // Each entry ends with its own null, and the block ends with one more.
  return result + L'\0';
}

}  // namespace

Process::Process(const fs::path& program, const std::vector<std::string>& arguments, const ProcessOptions& options) {
  // The program is both the application name and the first word of the command line, so no search
  // path is used and the child's argv[0] is its path.
  std::wstring commandLine = Quoted(program.wstring());
  for (const std::string& argument : arguments) commandLine += L" " + Quoted(platform::WideFromUtf8(argument));
  std::wstring environment = EnvironmentBlock(options.environment);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // Standard input is always NUL, so a child that reads it meets the end at once.
  startup.hStdInput = InheritedFile({}, false);
  startup.hStdOutput = InheritedFile(options.output, true);
  // With errorIntoOutput both streams share one handle, so their writes interleave in one file.
  startup.hStdError = options.errorIntoOutput ? startup.hStdOutput : InheritedFile(options.error, true);
  PROCESS_INFORMATION started{};
  // commandLine.data() is passed as a writable buffer because CreateProcessW may change it. TRUE
  // lets the child inherit the three handles, and CREATE_UNICODE_ENVIRONMENT matches the wide
  // block.
  const BOOL ok = CreateProcessW(
      program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, environment.data(),
      options.workingFolder.empty() ? nullptr : options.workingFolder.c_str(), &startup, &started);
  for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    // Handles that CreateFileW could not open are INVALID_HANDLE_VALUE and are passed over.
    if (handle != INVALID_HANDLE_VALUE && (handle != startup.hStdError || !options.errorIntoOutput)) {
      CloseHandle(handle);
    }
  }
  if (!ok) throw std::runtime_error("cannot start " + platform::NativePathText(program));
  CloseHandle(started.hThread);
  m_process = started.hProcess;
}

Process::~Process() {
  // A child that was never waited for is ended and reaped before its handle is closed.
  if (!m_waited) {
    Kill();
    Wait();
  }
  CloseHandle(m_process);
}

bool Process::Kill() {
  // A child already waited for, or one whose handle is already signalled, has ended, so there is
  // nothing to kill and the answer is false.
  if (m_waited || WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0) return false;
  m_killed = TerminateProcess(m_process, 1) != 0;
  return m_killed;
}

int Process::Wait() {
  if (!m_waited) {
    WaitForSingleObject(m_process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(m_process, &code);
    // TerminateProcess leaves exit code 1; m_killed turns that into -1, so Wait reports a kill the
    // same way on both systems.
    m_exitCode = m_killed ? -1 : static_cast<int>(code);
    m_waited = true;
  }
  return m_exitCode;
}

fs::path OrvoProgram() {
  // The test program lies beside the command line.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // GetModuleFileNameW fills the whole buffer when it cuts the path off. A length equal to the
    // size therefore doubles the buffer and tries again.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return fs::path(path).parent_path() / ORVO_CLI_NAME;
}

#else

Process::Process(const fs::path& program, const std::vector<std::string>& arguments, const ProcessOptions& options) {
  m_pid = fork();
  if (m_pid < 0) throw std::runtime_error("cannot start " + platform::NativePathText(program));
  // The parent returns holding the child's pid; everything below runs only in the child.
  if (m_pid != 0) return;
  // The child: only calls that are safe after fork from here on.
  if (!options.workingFolder.empty() && chdir(options.workingFolder.c_str()) != 0) _exit(127);
  for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
  if (options.fileSizeLimit > 0) {
    // The soft and hard limits are set alike, so the program cannot raise them again.
    const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.memoryLimit > 0) {
    const rlimit limit{options.memoryLimit, options.memoryLimit};
    setrlimit(RLIMIT_AS, &limit);
  }
  const auto redirect = [](const fs::path& path, int flags, int target) {
    const int descriptor = open(path.empty() ? "/dev/null" : path.c_str(), flags, 0644);
    if (descriptor < 0 || dup2(descriptor, target) < 0) _exit(127);
    close(descriptor);
  };
  redirect({}, O_RDONLY, STDIN_FILENO);
  redirect(options.output, O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
  if (options.errorIntoOutput) {
    // Standard output was redirected first, so duplicating it here sends standard error into the
    // same file.
    if (dup2(STDOUT_FILENO, STDERR_FILENO) < 0) _exit(127);
  } else {
    redirect(options.error, O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO);
  }
  std::vector<std::string> words = arguments;
  std::string name = program.string();
  // execv needs writable char pointers, so the arguments are copied. argv[0] is the program path,
  // and the array ends with a null pointer.
  std::vector<char*> argv{name.data()};
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // execv searches no PATH, so program must be a path; execv returns only on failure.
  execv(name.c_str(), argv.data());
  _exit(127);
}

Process::~Process() {
  if (!m_waited) {
    Kill();
    Wait();
  }
}

bool Process::Kill() { return Signal(SIGKILL); }

// Before Wait the child is not yet reaped, so its pid still belongs to it, ended or not, and kill
// cannot reach another process.
bool Process::Signal(int signal) { return !m_waited && kill(m_pid, signal) == 0; }

int Process::Wait() {
  if (!m_waited) {
    int status = 0;
    waitpid(m_pid, &status, 0);
    // A child ended by a signal, including the SIGKILL from Kill, did not exit normally and gets
    // -1.
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m_waited = true;
  }
  return m_exitCode;
}

fs::path OrvoProgram() { return ORVO_CLI_PATH; }

#endif

}  // namespace orvo::test
