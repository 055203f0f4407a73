#include "imagelib/jpk_password_list.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "imagelib/jpk_passwords.h"
#include "platform/file_lookup.h"
#include "platform/file_stream.h"
#include "platform/path_text.h"

namespace orvo {
namespace {

// Comma, vertical bar, blank and horizontal tab.
constexpr std::string_view kSeparators = ",| \t";

// The next line of text and the position behind its line end (CR LF, CR or LF).
std::string_view NextLine(std::string_view text, size_t& position) {
  const size_t start = position;
  const size_t end = text.find_first_of("\r\n", start);
  if (end == std::string_view::npos) {
    position = text.size();
    return text.substr(start);
  }
  position = end + 1;
  if (text[end] == '\r' && position < text.size() && text[position] == '\n') ++position;
  return text.substr(start, end - start);
}

std::string Cut(std::string text) {
  if (text.size() > kMaxJpkPasswordEntryText) text.resize(kMaxJpkPasswordEntryText);
  return text;
}

// The file always holds the shipped password: one given through the environment is a secret
// of that run and never reaches a file.
std::string DefaultListFile() { return std::string(";OrvoJPK,PassWord\r\nOrvoGameUI,") + kShippedJpkPassword + "\r\n"; }

// What a file system entry is, for a message: "a folder", "a FIFO", ...
const char* KindOfEntry(std::filesystem::file_type type) {
  switch (type) {
    case std::filesystem::file_type::directory: return "a folder";
    case std::filesystem::file_type::fifo: return "a FIFO";
    case std::filesystem::file_type::character: return "a character device";
    case std::filesystem::file_type::block: return "a block device";
    case std::filesystem::file_type::socket: return "a socket";
    default: return "no file that can be read whole";
  }
}

// The problem of an entry that exists at path and is no regular file, or one too large.
std::optional<std::string> ProblemOf(const std::filesystem::path& path, const std::string& shown) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) return std::nullopt;
  if (!std::filesystem::is_regular_file(status)) {
    return shown + ": not a regular file (" + KindOfEntry(status.type()) + ")";
  }
  const auto size = std::filesystem::file_size(path, error);
  if (error || static_cast<int64_t>(size) <= kMaxJpkPasswordListBytes) return std::nullopt;
  return shown + ": " + std::to_string((size + (1 << 20) - 1) >> 20) + " MB, more than a password list holds (" +
         std::to_string(kMaxJpkPasswordListBytes >> 20) + " MB at most)";
}

JpkPasswordList ParseListFile(const std::filesystem::path& path, const std::string& shown) {
  if (const auto problem = ProblemOf(path, shown)) throw std::runtime_error(*problem);
  const std::vector<uint8_t> bytes = platform::ReadWholeFile(path);
  return ParseJpkPasswordList(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

std::optional<std::string> JpkPasswordListProblem(const std::string& file) {
  // A regular file is found whatever the case of its name; anything else only as written.
  const auto found = platform::FindFile(file);
  return ProblemOf(found ? *found : platform::PathFromText(file), platform::PlatformPathText(file));
}

JpkPasswordList ReadJpkPasswordListFile(const std::string& file) {
  const auto found = platform::FindFile(file);
  return ParseListFile(found ? *found : platform::PathFromText(file), platform::PlatformPathText(file));
}

std::string_view TakeToken(std::string_view text, std::string_view separators, std::string& token) {
  token.clear();
  if (text.size() >= kMaxTokenText) return {};
  const size_t start = text.find_first_not_of(separators);
  if (start == std::string_view::npos) return {};
  const size_t end = text.find_first_of(separators, start);
  if (end == std::string_view::npos) {
    token.assign(text.substr(start));
    return {};
  }
  token.assign(text.substr(start, end - start));
  return text.substr(end + 1);
}

JpkPasswordList ParseJpkPasswordList(std::string_view bytes) {
  JpkPasswordList entries;
  size_t position = 0;
  std::string name;
  std::string password;
  while (position < bytes.size()) {
    const std::string_view line = NextLine(bytes, position);
    if (line.empty() || line.front() == ';') continue;
    const std::string_view rest = TakeToken(line, kSeparators, name);
    TakeToken(rest, kSeparators, password);
    if (name.empty() || password.empty()) continue;
    entries.push_back({Cut(name), Cut(password)});
  }
  return entries;
}

JpkPasswordList LoadJpkPasswordList(const std::string& defaultPassword, const std::string& file) {
  const std::string shown = platform::PlatformPathText(file);
  if (const auto found = platform::FindFile(file)) return ParseListFile(*found, shown);
  // Something that is no regular file (a FIFO, a folder) is never written over or into.
  if (const auto problem = ProblemOf(platform::PathFromText(file), shown)) throw std::runtime_error(*problem);
  const std::string text = DefaultListFile();
  // Readable by its owner only: it holds passwords.
  platform::WriteWholeFile(platform::ResolveForWriting(file),
                           {reinterpret_cast<const uint8_t*>(text.data()), text.size()},
                           platform::FileMode::CreatePrivate);
  // The new file is not read back: its one entry goes into the list directly.
  return {{"OrvoGameUI", Cut(defaultPassword)}};
}

std::string LookupJpkPassword(const JpkPasswordList& list, std::string_view name) {
  if (name.empty()) return {};
  for (const JpkPasswordEntry& entry : list) {
    if (platform::EqualsIgnoringAsciiCase(entry.Name, name)) return entry.Password;
  }
  return {};
}

}  // namespace orvo
