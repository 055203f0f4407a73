// `orvo scan CLIENT_DIR`, `orvo export [-o DIR] [--password-list FILE] [-j N] [-q|-v] [--skip-damaged]
// [--check] [--full] [--changes FILE] PATH...` and `orvo verify-wdat EXPORTED_LIBRARY_FOLDER
// SOURCE_LIBRARY [--password P]` or `orvo verify-wdat EXPORT_FOLDER CLIENT_FOLDER`.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <conio.h>
#include <windows.h>

#include "platform/codepage.h"
#else
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/json.h"
#include "cli/messages.h"
#include "cli/passwords.h"
#include "cli/progress.h"
#include "imagelib/jpk_library.h"
#include "imagelib/library_factory.h"
#include "platform/file_lookup.h"
#include "platform/file_stream.h"
#include "platform/jobs.h"
#include "platform/path_text.h"
#include "wdat/export_driver.h"
#include "wdat/tree_check.h"
#include "wdat/wdat_reader.h"

namespace orvo::cli {
namespace {

struct ScanOptions {
  std::string folder;
  bool json = false;
};

struct ExportCommandOptions {
  std::string out;
  PasswordOptions passwords;
  int jobs = 0;
  Verbosity verbosity;
  bool skipDamaged = false;
  std::vector<std::string> paths;
  // How the export updates an earlier one.
  bool check = false;
  bool full = false;
  bool keepOthers = false;
  std::string changes;
};

struct VerifyOptions {
  std::string folder;
  std::string source;
  PasswordOptions passwords;
};

bool StandardInputIsTerminal() {
#ifdef _WIN32
  // A console, not merely a character device (NUL is one too).
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
#else
  return isatty(STDIN_FILENO) != 0;
#endif
}

#ifdef _WIN32
// Shows prompt and reads a line from the console without showing it: one "*" per character.
// Enter ends it; Escape and Ctrl+C cancel it (the console hands Ctrl+C to the reader as a
// character while it waits). Nothing when cancelled.
std::optional<std::string> ReadMaskedLine(const std::string& prompt) {
  std::cerr << prompt << std::flush;
  std::wstring answer;
  bool cancelled = Interrupted();
  while (!cancelled) {
    const wint_t c = _getwch();
    if (c == L'\r' || c == L'\n') break;
    if (c == 0x1B || c == WEOF) {
      cancelled = true;
    } else if (c == 0x03) {
      NoteInterrupt();
      cancelled = true;
    } else if (c == 0x00 || c == 0xE0) {
      _getwch();  // a function or arrow key: its second code is no character
    } else if (c == 0x08) {
      // Removes the last character, both halves of a surrogate pair.
      if (!answer.empty() && answer.back() >= 0xDC00 && answer.back() <= 0xDFFF) answer.pop_back();
      if (!answer.empty()) {
        answer.pop_back();
        std::fputs("\b \b", stderr);
      }
    } else if (c >= 0x20) {
      answer += static_cast<wchar_t>(c);
      // The first half of a pair shows the star; the second adds none.
      if (c < 0xDC00 || c > 0xDFFF) std::fputc('*', stderr);
    }
    std::fflush(stderr);
  }
  std::fputc('\n', stderr);
  std::fflush(stderr);
  if (cancelled) return std::nullopt;
  return platform::Utf8FromWide(answer);
}
#else
// Shows prompt and reads a line from the terminal without showing it: one "*" per
// character. Enter ends it; Escape, Ctrl+D and an interrupt cancel it. Nothing when cancelled.
std::optional<std::string> ReadMaskedLine(const std::string& prompt) {
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return std::nullopt;
  termios masked = saved;
  masked.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON));
  masked.c_cc[VMIN] = 1;
  masked.c_cc[VTIME] = 0;
  // Echo is off before the prompt shows, so nothing typed in answer to it is ever echoed.
  tcsetattr(STDIN_FILENO, TCSANOW, &masked);
  // An interrupt is let through only while the prompt waits for input, so one that comes
  // at any moment ends the wait instead of being missed between a test and a read.
  sigset_t interrupt;
  sigset_t open;
  sigemptyset(&interrupt);
  for (const int signal : kStopSignals) sigaddset(&interrupt, signal);
  sigprocmask(SIG_BLOCK, &interrupt, &open);
  std::cerr << prompt << std::flush;
  std::string answer;
  bool cancelled = Interrupted();
  while (!cancelled) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    char c = 0;
    if (ppoll(&input, 1, nullptr, &open) != 1 || read(STDIN_FILENO, &c, 1) != 1) {
      cancelled = true;  // an interrupt, or the end of input
      break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n' || c == '\r') break;
    if (byte == 0x1B || byte == 0x04) {
      cancelled = true;
      break;
    }
    if (byte == 0x7F || byte == 0x08) {
      // Removes the last character with its UTF-8 continuation bytes.
      while (!answer.empty() && (static_cast<unsigned char>(answer.back()) & 0xC0) == 0x80) answer.pop_back();
      if (!answer.empty()) {
        answer.pop_back();
        std::fputs("\b \b", stderr);
      }
      continue;
    }
    if (byte < 0x20) continue;
    answer += c;
    if ((byte & 0xC0) != 0x80) std::fputc('*', stderr);
    std::fflush(stderr);
  }
  sigprocmask(SIG_SETMASK, &open, nullptr);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  std::fputc('\n', stderr);
  if (cancelled) return std::nullopt;
  return answer;
}
#endif

// The log goes to standard output, the bars and the prompt to standard error.
class TerminalExportSink : public TerminalSink<ExportSink> {
 public:
  TerminalExportSink(bool quiet, platform::StopFlag& stop, std::optional<std::string> typed)
      : TerminalSink(quiet), m_stop(stop), m_typed(std::move(typed)) {}

  // The interrupt handler only notes the press; the stop request and its lines come here, on
  // the thread that runs the export.
  void PumpMessages() override { StopOnInterrupt(); }
  // A masked prompt on a terminal, whose empty answer keeps the preset; the preset without one.
  // Ctrl+C at the prompt stops the run.
  std::string AskPassword(const std::string& caption, const std::string& prompt, const std::string& preset) override {
    // A password typed with --password answers for every library.
    if (m_typed) return *m_typed;
    if (!StandardInputIsTerminal()) return preset;
    m_bars.Clear();
    const std::optional<std::string> answer = ReadMaskedLine(caption + ": " + prompt + " (Enter keeps the preset) ");
    StopOnInterrupt();
    m_bars.Draw(true);
    return answer && !answer->empty() ? *answer : preset;
  }

  void StopOnInterrupt() {
    if (!Interrupted() || m_stopLogged) return;
    m_stopLogged = true;
    RequestStop(*this, m_stop);
  }

 private:
  platform::StopFlag& m_stop;
  std::optional<std::string> m_typed;
  bool m_stopLogged = false;
};

// "client/data: 3 WIL/WIS libraries left out (Effect.wis, Objects.WIL, Tiles.WIL): ...".
std::string LeftOutLine(const LeftOutLibraries& left) {
  constexpr size_t kNamed = 5;
  const size_t count = left.names.size();
  std::string line =
      left.folder + ": " + std::to_string(count) + " WIL/WIS librar" + (count == 1 ? "y" : "ies") + " left out (";
  for (size_t i = 0; i < std::min(count, kNamed); ++i) line += (i == 0 ? "" : ", ") + left.names[i];
  if (count > kNamed) line += ", and " + std::to_string(count - kNamed) + " more";
  return line + "): the export takes WZL and JPK libraries; convert them first with orvo convert --to wzl";
}

bool IsFolder(const std::string& path) { return platform::FindDirectory(platform::PathFromText(path)).has_value(); }

// {"folder": ..., "paths": [...]}. A name that is not UTF-8 (GBK bytes copied from Windows as
// they were) is shown with U+FFFD for its stray bytes, and its bytes follow in base64:
// "folder_bytes", and "path_bytes" beside "paths" with null for each path that is UTF-8. The
// two are there only when a name needs them.
std::string ScanJson(const std::string& folder, const std::vector<std::string>& paths) {
  std::string out = "{\"folder\": " + JsonString(folder);
  if (!IsUtf8(folder)) out += ", \"folder_bytes\": \"" + Base64(folder) + "\"";
  out += ", \"paths\": [";
  for (size_t i = 0; i < paths.size(); ++i) out += (i == 0 ? "" : ", ") + JsonString(paths[i]);
  out += "]";
  if (!std::all_of(paths.begin(), paths.end(), [](const std::string& path) { return IsUtf8(path); })) {
    out += ", \"path_bytes\": [";
    for (size_t i = 0; i < paths.size(); ++i) {
      out += i == 0 ? "" : ", ";
      out += IsUtf8(paths[i]) ? "null" : "\"" + Base64(paths[i]) + "\"";
    }
    out += "]";
  }
  return out + "}";
}

int RunScan(const ScanOptions& options) {
  if (!IsFolder(options.folder)) {
    Diagnose("no such file or folder: " + options.folder);
    return 1;
  }
  const std::vector<std::string> paths = ScanResourceFolder(options.folder);
  if (!options.json) {
    for (const std::string& path : paths) std::cout << path << '\n';
    return 0;
  }
  std::cout << ScanJson(options.folder, paths) << '\n';
  return 0;
}

// Whether the export takes a file of this name: JPK and WZL libraries, maps and sounds.
bool ExportTakes(const std::string& path) {
  const auto kind = LibraryKindOfExtension(path);
  const std::string_view extension = platform::FileExtension(path);
  return (kind && (*kind == kLibraryJpk || *kind == kLibraryWzl)) ||
         platform::EqualsIgnoringAsciiCase(extension, ".map") || platform::EqualsIgnoringAsciiCase(extension, ".wav");
}

// The files a folder that is no client folder gives: those directly in it that the export
// takes, in name order (folders never, whatever their names).
std::vector<std::string> ExportedFilesOf(const std::string& folder) {
  std::vector<std::string> names;
  const auto found = platform::FindDirectory(platform::PathFromText(folder));
  std::error_code error;
  for (std::filesystem::directory_iterator it(*found, error); !error && it != std::filesystem::directory_iterator();
       it.increment(error)) {
    const std::string name = platform::FileNameText(it->path());
    std::error_code kindError;
    if (name.rfind('.', 0) != 0 && it->is_regular_file(kindError) && ExportTakes(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(platform::JoinPathText(folder, name));
  return paths;
}

// The list a window would hold: a folder is scanned as "选择资源目录" scans it, a file is
// taken as if it were dropped; a folder without data, map and wav folders gives the files in
// it that the export takes. Paths already listed are not listed twice. Nothing when an
// argument names nothing.
std::optional<std::vector<std::string>> ExportList(const std::vector<std::string>& arguments,
                                                   const Verbosity& verbosity) {
  ExportPathList list;
  for (const std::string& argument : arguments) {
    if (IsFolder(argument)) {
      std::vector<std::string> paths = ScanResourceFolder(argument);
      if (paths.empty()) paths = ExportedFilesOf(argument);
      if (paths.empty()) Diagnose(argument + ": no JPK or WZL library, map or sound in this folder");
      for (const std::string& path : paths) list.Add(path);
      continue;
    }
    if (!platform::FileExists(argument)) {
      Diagnose("no such file or folder: " + argument);
      return std::nullopt;
    }
    if (!ExportTakes(argument)) {
      Diagnose(argument + ": not a JPK or WZL library, map or sound file; left out");
    } else if (!list.Add(argument) && !verbosity.quiet) {
      Diagnose(argument + ": listed already; left out");
    }
  }
  return list.TakePaths();
}

// The list of changes of --changes: "+ data/hum.wzl/00012.dat", one line per file, written as
// the run goes, not gathered in memory.
class ChangesFile {
 public:
  explicit ChangesFile(const std::string& path) : m_file(platform::PathFromText(path), platform::FileMode::Create) {}
  ~ChangesFile() {
    try {
      Flush();
    } catch (const std::exception&) {
      // The run's own outcome is what is reported; a list that could not be finished is short.
    }
  }
  ChangesFile(const ChangesFile&) = delete;
  ChangesFile& operator=(const ChangesFile&) = delete;

  void Add(char sign, const std::string& path) {
    m_pending.push_back(sign);
    m_pending.push_back(' ');
    m_pending += path;
    m_pending.push_back('\n');
    if (m_pending.size() >= kPiece) Flush();
  }
  void Flush() {
    if (m_pending.empty()) return;
    m_file.Write({reinterpret_cast<const uint8_t*>(m_pending.data()), m_pending.size()});
    m_pending.clear();
  }

 private:
  static constexpr size_t kPiece = size_t{1} << 16;
  platform::FileStream m_file;
  std::string m_pending;
};

int RunExport(const ExportCommandOptions& options) {
  CommandPasswords passwords(options.passwords);
  if (const auto problem = passwords.Check()) {
    Diagnose(problem->text);
    return problem->exitCode;
  }
  const std::optional<std::vector<std::string>> paths = ExportList(options.paths, options.verbosity);
  if (!paths) return 1;
  if (paths->empty()) {
    Diagnose("export ended early: nothing to export");
    return 1;
  }
  ExportSettings settings;
  if (!options.out.empty()) settings.WClientdatDir = options.out;
  settings.Passwords.DefaultPassword = DefaultJpkPasswordFromEnvironment();
  // A typed password serves every JPK library; otherwise the list, read only when a JPK library
  // needs it, and the prompt.
  const bool jpk = std::any_of(paths->begin(), paths->end(),
                               [](const std::string& path) { return LibraryKindOfExtension(path) == kLibraryJpk; });
  if (!passwords.Typed() && jpk) settings.Passwords = passwords.Loaded();
  std::error_code error;
  std::filesystem::create_directories(platform::PathFromText(settings.WClientdatDir), error);
  if (options.verbosity.verbose) {
    Diagnose("exporting " + Counted(static_cast<int64_t>(paths->size()), "path", "paths") + " into " +
             settings.WClientdatDir + " on " + Counted(platform::EffectiveJobs(options.jobs), "thread", "threads"));
  }
  const auto start = std::chrono::steady_clock::now();

  std::unique_ptr<ChangesFile> changes;
  if (!options.changes.empty()) changes = std::make_unique<ChangesFile>(options.changes);

  platform::StopFlag stop{false};
  TerminalExportSink sink(options.verbosity.quiet, stop, options.passwords.typed);
  ExportOutcome outcome;
  {
    InterruptStopsRun interrupt;
    ExportOptions run{.jobs = options.jobs,
                      .stop = &stop,
                      .skipDamaged = options.skipDamaged,
                      .check = options.check,
                      .full = options.full,
                      .keepUnlisted = options.keepOthers};
    if (changes) run.changes = [&changes](char sign, const std::string& path) { changes->Add(sign, path); };
    try {
      outcome = ExportResources(*paths, sink, settings, run);
    } catch (...) {
      sink.Finish();
      throw;
    }
    if (changes) changes->Flush();
    // A press while the last path was written is seen only now.
    sink.StopOnInterrupt();
  }
  sink.Finish();
  if (Interrupted()) outcome.stopped = true;
  const int exitCode = ReportOutcome(outcome, static_cast<int>(paths->size()), "exported", "export");
  if (!outcome.stopped) {
    for (const LeftOutLibraries& left : outcome.leftOut) Diagnose(LeftOutLine(left));
  }
  if (options.verbosity.verbose) Diagnose("done in " + Seconds(std::chrono::steady_clock::now() - start));
  return exitCode;
}

// An export folder against its client folder: a line per library, map and sound that agrees,
// what differs and the files that belong to no source on standard error.
int RunVerifyTree(const VerifyOptions& options, CommandPasswords& passwords) {
  TreeCheckSteps steps;
  steps.passwordFor = [&passwords](const std::string& path) { return passwords.For(path); };
  steps.checked = [](const std::string& name, int32_t images, const std::optional<std::string>& difference) {
    const std::string shown = platform::PlatformPathText(name);
    if (difference) {
      Diagnose(shown + ": " + *difference);
    } else if (name.starts_with("data/")) {
      std::cout << shown << ": all " << images << " images agree\n";
    } else {
      std::cout << shown << ": agrees\n";
    }
  };
  steps.stray = [](const std::string& path) { Diagnose(platform::PlatformPathText(path) + ": belongs to no source"); };
  if (!IsFolder(options.folder)) {
    Diagnose("no such file or folder: " + options.folder);
    return 1;
  }
  const TreeCheck check = CheckWdatTree(platform::PathFromText(options.folder), options.source, steps);
  std::cout << options.folder << ": " << check.sources - check.differences << " of " << check.sources
            << " libraries, maps and sounds agree with " << options.source << "; " << check.strays
            << (check.strays == 1 ? " file belongs" : " files belong") << " to no source\n";
  return check.differences == 0 && check.strays == 0 ? 0 : 1;
}

int RunVerify(const VerifyOptions& options) {
  CommandPasswords passwords(options.passwords);
  if (const auto problem = passwords.Check()) {
    Diagnose(problem->text);
    return problem->exitCode;
  }
  if (IsFolder(options.source)) return RunVerifyTree(options, passwords);
  const std::string password = passwords.For(options.source);
  auto source = OpenImageLibrary(options.source, password, true, FileAccess::ReadOnly);
  if (!source) {
    Diagnose(DescribeOpenFailure(options.source));
    return 1;
  }
  if (PasswordRefused(*source)) {
    Diagnose(PasswordRefusedLine(options.source));
    return 1;
  }
  const WdatVerification verification = VerifyWdatLibrary(platform::PathFromText(options.folder), *source, password);
  if (verification.difference) {
    // A source that opens with no images beside an export that has them most likely took the
    // wrong password.
    const bool noImages = source->LibraryType == kLibraryJpk && source->ImageCount == 0;
    Diagnose(options.folder + ": " + *verification.difference +
             (noImages ? " (the source opened with no images: is its password right?)" : ""));
    return 1;
  }
  std::cout << options.folder << ": all " << verification.images << " images agree with " << options.source << '\n';
  return 0;
}

}  // namespace

Command ScanCommand() {
  auto options = std::make_shared<ScanOptions>();
  return {
      [options](CLI::App& app) {
        CLI::App* scan = app.add_subcommand("scan", "List the libraries, maps and sounds of a client folder");
        scan->add_option("CLIENT_DIR", options->folder, "Client folder with data, map and wav subfolders")->required();
        scan->add_flag("--json", options->json, "Print one JSON object: the folder and the paths listed");
        return scan;
      },
      [options] { return RunScan(*options); }};
}

Command ExportCommand() {
  auto options = std::make_shared<ExportCommandOptions>();
  return {[options](CLI::App& app) {
            CLI::App* command =
                app.add_subcommand("export", "Export libraries, maps and sounds into the micro-client tree");
            AddOutOption(*command, options->out, "Output folder (default: WClientdat in the working folder)")
                ->type_name(kFolderValue);
            AddPasswordOptions(*command, options->passwords,
                               "JPK password of every library (default: the password list's entry for the library's "
                               "name, else a masked prompt on a terminal preset with the built-in one)");
            AddJobsOption(*command, options->jobs);
            AddVerbosityOptions(*command, options->verbosity);
            AddSkipDamagedOption(*command, options->skipDamaged,
                                 "the image is exported as one without an entry (header.dat names no position for it)");
            command
                ->add_option("PATH", options->paths,
                             "Client folders to scan, folders of files to export, or files to export, in order")
                ->required();
            // Updating an earlier export in the output folder.
            command->add_flag("--check", options->check,
                              "Read every file an update would leave as it is and write it again when it differs");
            command->add_flag("--full", options->full, "Write every file, also those whose bytes are already in place");
            command->add_flag("--keep-others", options->keepOthers,
                              "Keep the files of libraries, maps and sounds that an earlier export wrote and this "
                              "run does not name (default: the run is the whole export)");
            command
                ->add_option("--changes", options->changes,
                             "Write the files added (+), changed (~) and removed (-) into FILE, one per line")
                ->type_name(kFileValue);
            return command;
          },
          [options] { return RunExport(*options); }};
}

Command VerifyWdatCommand() {
  auto options = std::make_shared<VerifyOptions>();
  return {[options](CLI::App& app) {
            CLI::App* verify = app.add_subcommand(
                "verify-wdat",
                "Compare an exported library folder with its source library, or an export folder with its client");
            verify
                ->add_option("EXPORTED_LIBRARY_FOLDER", options->folder,
                             "Folder data/LIBNAME of an export, or the whole export folder")
                ->required();
            verify
                ->add_option("SOURCE_LIBRARY", options->source,
                             "The library that was exported, or the client folder it was exported from")
                ->required();
            AddPasswordOptions(*verify, options->passwords,
                               "JPK password (default: the password list's entry for the library's name, else the "
                               "built-in one)");
            return verify;
          },
          [options] { return RunVerify(*options); }};
}

}  // namespace orvo::cli
