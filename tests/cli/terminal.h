// Runs the orvo command line on a pseudo-terminal, for the prompt, the progress bars and Ctrl+C.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace orvo::test {

// Runs orvo on a terminal; act gets the terminal's master side and the process. Gives the
// exit code and everything the program wrote to the terminal.
struct TerminalRun {
  int exitCode = -1;
  std::string output;
  std::string piped;  // standard output, when it went into a pipe
};

// Where the program's standard output goes: the terminal, the file "stdout.txt" in the working
// folder, or a pipe the test reads (as `orvo ... | tee`).
enum class StandardOutput { Terminal, File, Pipe };

}  // namespace orvo::test

#ifdef _WIN32

// Windows has no pseudo-terminal the tests can drive (its console takes keys as events, not
// bytes): a test that needs one is skipped there.
#define ORVO_NEEDS_TERMINAL() GTEST_SKIP() << "needs a pseudo-terminal; the Windows console has none to drive"

namespace orvo::test {

// Never started: the tests that use it are skipped first.
class Terminal {
 public:
  explicit Terminal(const std::string&, int = 80, StandardOutput = StandardOutput::Terminal) {}
  bool WaitFor(const std::string&) { return false; }
  void Type(const std::string&) {}
  void Interrupt() {}
  TerminalRun Finish() { return {}; }
};

}  // namespace orvo::test

#else

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#define ORVO_NEEDS_TERMINAL() static_cast<void>(0)

namespace orvo::test {

class Terminal {
 public:
  // A terminal of columns columns.
  explicit Terminal(const std::string& arguments, int columns = 80, StandardOutput output = StandardOutput::Terminal) {
    int piped[2] = {-1, -1};
    if (output == StandardOutput::Pipe && pipe(piped) != 0) ADD_FAILURE() << "no pipe";
    std::vector<std::string> words;
    std::istringstream stream(arguments);
    for (std::string word; stream >> word;) words.push_back(word);
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = 24;
    m_pid = forkpty(&m_master, nullptr, nullptr, &size);
    if (m_pid == 0) {
      if (output == StandardOutput::Pipe) {
        dup2(piped[1], STDOUT_FILENO);
        close(piped[0]);
        close(piped[1]);
      } else if (output == StandardOutput::File) {
        const int file = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(file, STDOUT_FILENO);
        close(file);
      }
      std::vector<char*> argv;
      std::string program = ORVO_CLI_PATH;
      argv.push_back(program.data());
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    if (output == StandardOutput::Pipe) {
      close(piped[1]);
      m_pipe = piped[0];
    }
  }

  // Reads until text has appeared (or the program has ended); false when it did not.
  bool WaitFor(const std::string& text) {
    while (m_output.find(text) == std::string::npos) {
      if (!ReadSome()) return false;
    }
    return true;
  }
  void Type(const std::string& text) {
    ASSERT_EQ(write(m_master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void Interrupt() { kill(m_pid, SIGINT); }

  TerminalRun Finish() {
    while (ReadSome()) {
    }
    // The little a run logs fits the pipe's buffer; it is read once the terminal is closed.
    std::string piped;
    if (m_pipe >= 0) {
      char buffer[4096];
      for (ssize_t got; (got = read(m_pipe, buffer, sizeof buffer)) > 0;)
        piped.append(buffer, static_cast<size_t>(got));
      close(m_pipe);
    }
    int status = 0;
    waitpid(m_pid, &status, 0);
    close(m_master);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, m_output, piped};
  }

 private:
  // False once the program has closed the terminal. A program that hangs ends the test
  // after a minute instead of hanging it.
  bool ReadSome() {
    pollfd ready{m_master, POLLIN, 0};
    if (poll(&ready, 1, 60000) <= 0) {
      kill(m_pid, SIGKILL);
      return false;
    }
    char buffer[4096];
    const ssize_t got = read(m_master, buffer, sizeof buffer);
    if (got <= 0) return false;
    m_output.append(buffer, static_cast<size_t>(got));
    return true;
  }

  int m_master = -1;
  int m_pipe = -1;
  pid_t m_pid = -1;
  std::string m_output;
};

}  // namespace orvo::test

#endif
