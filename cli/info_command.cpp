// `orvo info PATH [--images] [--json] [--password P] [--password-list FILE] [-v]`: what a library,
// or each library of a folder, holds, readable by scripts.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/inputs.h"
#include "cli/json.h"
#include "cli/passwords.h"
#include "imagelib/errors.h"
#include "imagelib/jpk_library.h"
#include "imagelib/library_factory.h"

namespace orvo::cli {
namespace {

struct InfoOptions {
  std::string path;
  PasswordOptions passwords;
  bool images = false;
  bool json = false;
  Verbosity verbosity;
};

// What one index holds.
struct IndexLine {
  bool damaged = false;
  ImageFacts facts;
};

// The facts of an index as GetImage would give them, read from the entry header; with
// checkData its stored bytes are also inflated (through a small buffer), which finds the
// entries whose bytes do not inflate and those that give no image after all.
IndexLine LineOf(TKovaImages& library, int32_t index, bool checkData, std::string& damage) {
  IndexLine line;
  try {
    line.facts = library.GetImageFacts(index);
    if (checkData && line.facts.image && !library.CheckImage(index)) line.facts = {};
  } catch (const DamagedEntryError& error) {
    line.damaged = true;
    damage = error.what();
  }
  return line;
}

// "index width height bits px py", " alpha" where it has an alpha plane, "-" in all five
// fields for an index without an image, "damaged" in their place for a damaged entry.
std::string TextLine(int32_t index, const IndexLine& line) {
  const std::string head = std::to_string(index);
  const ImageFacts& facts = line.facts;
  if (line.damaged) return head + " damaged";
  if (!facts.image) return head + " - - - - -";
  return head + " " + std::to_string(facts.width) + " " + std::to_string(facts.height) + " " +
         std::to_string(facts.bits) + " " + std::to_string(facts.px) + " " + std::to_string(facts.py) +
         (facts.alpha ? " alpha" : "");
}

std::string JsonImage(int32_t index, const IndexLine& line) {
  const ImageFacts& facts = line.facts;
  std::string text = "{\"index\": " + std::to_string(index);
  if (line.damaged) return text + ", \"damaged\": true}";
  if (!facts.image) return text + ", \"image\": false}";
  return text + ", \"image\": true, \"width\": " + std::to_string(facts.width) +
         ", \"height\": " + std::to_string(facts.height) + ", \"bits\": " + std::to_string(facts.bits) +
         ", \"px\": " + std::to_string(facts.px) + ", \"py\": " + std::to_string(facts.py) +
         ", \"alpha\": " + (facts.alpha ? "true" : "false") + "}";
}

void Flush(std::string& out) {
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  out.clear();
}

// The start of a library's JSON object in a folder's listing: its path, and the path's bytes
// when they are not UTF-8.
std::string JsonPathField(const std::string& path) {
  std::string field = "\"path\": " + JsonString(path);
  if (!IsUtf8(path)) field += ", \"path_bytes\": \"" + Base64(path) + "\"";
  return field;
}

// Writes what the library at path holds into out, flushed to standard output as it grows, and
// gives the exit code. In a folder's listing (named) the text starts with "library PATH" and
// the JSON object with the path, and what goes wrong is said on standard error and in the JSON
// object instead of ending the command.
int DescribeLibrary(const std::string& path, CommandPasswords& passwords, const InfoOptions& options, bool named,
                    std::string& out) {
  const std::string start = named ? "{" + JsonPathField(path) + ", " : "{";
  std::unique_ptr<TKovaImages> library;
  std::optional<std::string> refused;
  try {
    library = OpenImageLibrary(path, passwords.For(path), true, FileAccess::ReadOnly);
    if (!library) {
      refused = DescribeOpenFailure(path);
    } else if (PasswordRefused(*library)) {
      refused = PasswordRefusedLine(path);
    }
  } catch (const std::exception& error) {
    if (!named) throw;
    refused = error.what();
  }
  if (refused) {
    Diagnose(*refused);
    if (named && options.json) out += start + "\"error\": " + JsonString(*refused) + "}";
    return 1;
  }
  // Damage counts images: those a damaged entry holds, and those the header names that the
  // index does not hold (at least one for a count that is damaged at all).
  int64_t damaged = 0;
  if (const auto damage = library->CountDamage()) {
    Diagnose(*damage);
    damaged += std::max<int64_t>(library->MissingImageCount(), 1);
  }
  const std::string kind = LibraryKindTag(library->LibraryType);
  if (options.json) {
    out += start + "\"kind\": " + JsonString(kind) + ", \"count\": " + std::to_string(library->ImageCount) +
           ", \"bits\": " + std::to_string(library->BitCount);
    if (library->CountDamage()) {
      out += ", \"claimed\": " + std::to_string(library->ClaimedImageCount);
    }
    if (options.images) out += ", \"images\": [";
  } else {
    if (named) out += "library " + path + "\n";
    out += "type " + kind + "\nimages " + std::to_string(library->ImageCount) + "\nbits " +
           std::to_string(library->BitCount) + "\n";
  }
  // Every entry header is read, so that entries beyond the file count without --images too;
  // --images also inflates every entry.
  std::optional<std::string> failure;
  try {
    for (int32_t index = 0; index < library->ImageCount; ++index) {
      std::string damage;
      const IndexLine line = LineOf(*library, index, options.images, damage);
      if (options.images && options.json) {
        out += (index == 0 ? "" : ", ") + JsonImage(index, line);
      } else if (options.images) {
        out += TextLine(index, line) + '\n';
      }
      if (line.damaged) {
        // The line says so; standard error says why.
        Flush(out);
        Diagnose(damage);
        ++damaged;
      }
      if (out.size() > 64 * 1024) Flush(out);
    }
  } catch (const std::exception& error) {
    // The JSON object stays whole: the error ends it as a field of its own.
    if (!options.json && !named) {
      Flush(out);
      throw;
    }
    failure = error.what();
  }
  if (options.json) {
    if (options.images) out += "]";
    if (failure) out += ", \"error\": " + JsonString(*failure);
    out += ", \"damaged\": " + std::to_string(damaged) + "}";
    // A library's object is the whole output; in a folder's listing it is one of its items.
    if (!named) out += "\n";
  }
  Flush(out);
  if (failure) Diagnose(*failure);
  return damaged == 0 && !failure ? 0 : 1;
}

int RunInfo(const InfoOptions& options) {
  CommandPasswords passwords(options.passwords);
  if (const auto problem = passwords.Check()) {
    Diagnose(problem->text);
    return problem->exitCode;
  }
  std::string out;
  if (!IsFolder(options.path)) {
    const int exitCode = DescribeLibrary(options.path, passwords, options, false, out);
    Flush(out);
    return exitCode;
  }
  // A folder: each of its libraries in turn, one going wrong not keeping the others from being
  // described.
  const std::vector<std::string> libraries = LibrariesOfFolder(options.path, options.verbosity);
  if (options.json) {
    out += "{\"folder\": " + JsonString(options.path);
    if (!IsUtf8(options.path)) out += ", \"folder_bytes\": \"" + Base64(options.path) + "\"";
    out += ", \"libraries\": [";
  }
  int exitCode = libraries.empty() ? 1 : 0;
  for (size_t i = 0; i < libraries.size(); ++i) {
    if (options.json && i > 0) out += ", ";
    if (DescribeLibrary(libraries[i], passwords, options, true, out) != 0) exitCode = 1;
  }
  if (options.json) out += "]}\n";
  Flush(out);
  return exitCode;
}

}  // namespace

Command InfoCommand() {
  auto options = std::make_shared<InfoOptions>();
  return {[options](CLI::App& app) {
            CLI::App* info = app.add_subcommand("info", "Show the kind, image count and bit count of libraries");
            info->add_option("PATH", options->path,
                             "A WIL, WZL, WIS or JPK library, or a folder: each library in it (those of its data "
                             "folder for a client folder), its block starting with 'library PATH'")
                ->required();
            info->add_flag("--images", options->images,
                           "Also print one line per image: index width height bits px py ('-' for no image, "
                           "'damaged' for a damaged entry), and 'alpha' for an image with an alpha plane; every "
                           "entry is inflated to find the damaged ones");
            info->add_flag("--json", options->json,
                           "Print one JSON object: kind, count, bits, damaged, and with --images the images; for a "
                           "folder, the folder and its libraries, each with its path");
            AddPasswordOptions(*info, options->passwords,
                               "Password of a JPK library (default: the password list's entry for the library's "
                               "name, else the built-in password)");
            AddVerboseOption(*info, options->verbosity);
            return info;
          },
          [options] { return RunInfo(*options); }};
}

}  // namespace orvo::cli
