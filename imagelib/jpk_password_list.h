// The JPK password list: a hand-edited text file that maps library names to passwords,
// loaded once at start-up by whoever runs the tools and handed to them as a value. Names and
// passwords are GBK bytes, kept as the file has them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo {

// The list file, relative to the working folder.
inline constexpr const char* kJpkPasswordListFile = ".\\OrvoJpkList.txt";

// The longest name or password an entry keeps; longer ones are cut.
inline constexpr size_t kMaxJpkPasswordEntryText = 255;

// TakeToken refuses texts of this many characters or more.
inline constexpr size_t kMaxTokenText = 153599;

struct JpkPasswordEntry {
  std::string Name;      // the library name; never empty
  std::string Password;  // never empty
};

// A list in the order of the file's lines; names may repeat.
using JpkPasswordList = std::vector<JpkPasswordEntry>;

// The largest list file that is read. A list of names and passwords is small; a larger file is
// taken for a mistake rather than read into memory.
inline constexpr int64_t kMaxJpkPasswordListBytes = int64_t{16} << 20;

// Why the file at file (a path text) cannot be a password list: "X: not a regular file (a
// FIFO)", "X: 124 MB, more than a password list holds (16 MB at most)". Nothing when it can
// be one, and nothing when no file is there.
std::optional<std::string> JpkPasswordListProblem(const std::string& file);

// The entries of the list file at file, found without regard to case; std::runtime_error with
// the problem above, or the file error.
JpkPasswordList ReadJpkPasswordListFile(const std::string& file);

// The list in the list file. A missing file is created, readable by its owner only, with a
// comment line and the entry ("OrvoGameUI", the shipped password); the list given holds the
// entry ("OrvoGameUI", defaultPassword), without the new file being read back. A file that
// cannot be read or created raises the file error, and one that cannot be a list (a FIFO, a
// device, a file beyond kMaxJpkPasswordListBytes) a std::runtime_error saying so.
JpkPasswordList LoadJpkPasswordList(const std::string& defaultPassword, const std::string& file = kJpkPasswordListFile);

// The entries of the list file's bytes: lines end at CR LF, CR or LF; an empty line or
// one whose first character is ';' is a comment; otherwise the first two tokens are the
// name and the password, and a line with fewer gives nothing.
JpkPasswordList ParseJpkPasswordList(std::string_view bytes);

// The password of the first entry whose name equals name with the letters a-z and A-Z
// folded (no other byte is folded); empty for an empty name or when nothing matches.
std::string LookupJpkPassword(const JpkPasswordList& list, std::string_view name);

// Splits the first token off text: separators at its start are skipped, the token runs to
// the next separator, and the rest is what follows that one separator. A text of
// kMaxTokenText characters or more, or one of separators only, gives an empty token and
// an empty rest. The rest points into text.
std::string_view TakeToken(std::string_view text, std::string_view separators, std::string& token);

}  // namespace orvo
