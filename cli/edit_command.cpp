// `orvo edit ACTION LIBRARY ...`: changes a WZL or JPK library in place.
//   set-offset LIBRARY INDEX PX PY
//   offsets LIBRARY PLACEMENTS.csv
//   replace LIBRARY INDEX IMAGE.png [--px N --py N]
//   insert LIBRARY INDEX IMAGE.png [--px N --py N]
//   delete LIBRARY INDEX
//   append LIBRARY IMAGE.png [--px N --py N]
//   compact LIBRARY
//   finish LIBRARY
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/passwords.h"
#include "imagelib/library_edit.h"
#include "imagelib/library_factory.h"
#include "images/colour_rules.h"
#include "images/extract_pack.h"
#include "platform/path_text.h"

namespace orvo::cli {
namespace {

// One struct serves every edit action. Each action reads only the fields its own subcommand fills,
// so the unused fields keep their defaults.
struct EditCommandOptions {
  PasswordOptions passwords;
  std::string library;
  int index = 0;
  int px = 0;
  int py = 0;
  // This stays empty when --px is absent; the run then keeps the replaced image's offset, or 0.
  std::optional<int> newPx;
  std::optional<int> newPy;
  std::string file;  // a PNG picture or placements.csv
};

// The library form of a picture for a slot: the bits and alpha plane of the image it takes the
// place of, unless its colours need more.
PackedImage PictureFor(LibraryEdit& edit, const std::string& file, std::optional<LibraryEdit::StoredFormat> old) {
  PackRequest request;
  // Only a replace passes the old format. Insert and append pack with a default request.
  if (old) request = {old->bits, old->alpha};
  return ReadPicture(platform::PathFromText(file), edit.Kind(), request);
}

// What the edit met beyond itself: an interrupted edit found when it opened, a failed compaction.
void Warn(const LibraryEdit& edit, size_t from = 0) {
  // `from` lets Finish show only the warnings that Save added. For example, with 1 warning at
  // opening and 1 more from Save, `warned` is 1 and only the warning at index 1 is shown; the
  // first was already shown after opening.
  for (size_t i = from; i < edit.Warnings().size(); ++i) Diagnose(edit.Warnings()[i]);
}

// Saves and says what happened.
int Finish(LibraryEdit& edit, const std::string& done) {
  // The count is taken before Save so that later warnings can be told apart from those shown at
  // opening.
  const size_t warned = edit.Warnings().size();
  const int64_t freed = edit.Save();
  std::cout << done << '\n';
  if (freed > 0) std::cout << "compacted " << edit.Library().FileName << ": " << freed << " bytes freed\n";
  Warn(edit, warned);
  // This always returns 0; a failing Save leaves by its exception instead.
  return 0;
}

std::string ImageText(int index, const std::string& library) {
  return "image " + std::to_string(index) + " of " + library;
}

int RunEdit(const std::string& action, const EditCommandOptions& options) {
  CommandPasswords passwords(options.passwords);
  auto problem = passwords.Check();
  // A library that FindLibraryFile does not find gets no writing check here.
  const auto file = FindLibraryFile(options.library);
  if (!problem && file && file->kind == kLibraryJpk) problem = passwords.CheckForWriting();
  if (problem) {
    Diagnose(problem->text);
    return problem->exitCode;
  }
  LibraryEdit edit(options.library, passwords.For(options.library));
  const std::string& library = options.library;
  // The warnings from opening are shown once, here, for every action.
  Warn(edit);
  // Finish does nothing beyond opening the edit, so the warnings shown above are its only report.
  if (action == "finish") {
    if (edit.Warnings().empty()) std::cout << library << ": no interrupted edit to finish\n";
    return 0;
  }
  if (action == "set-offset") {
    edit.SetOffset(options.index, options.px, options.py);
    return Finish(edit, ImageText(options.index, library) + " now drawn at " + std::to_string(options.px) + ", " +
                            std::to_string(options.py));
  }
  // Rows without an image are skipped, and so are rows whose offset already matches, so `changed`
  // counts only real changes. For example, 3 image rows with one already in place report "2
  // drawing offsets".
  if (action == "offsets") {
    int changed = 0;
    for (const Placement& row : ReadPlacements(platform::PathFromText(options.file))) {
      if (!row.image) continue;
      if (edit.Offset(row.index) == std::make_pair(row.px, row.py)) continue;
      edit.SetOffset(row.index, row.px, row.py);
      ++changed;
    }
    return Finish(edit, std::to_string(changed) + " drawing offsets of " + library + " changed");
  }
  if (action == "replace" || action == "insert" || action == "append") {
    const bool append = action == "append";
    // Append takes the number after the last image: with 10 images, the new one is image 10.
    const int index = append ? edit.Count() : options.index;
    std::optional<LibraryEdit::StoredFormat> old;
    std::pair<int, int> offset{0, 0};
    // Only a replace reads the old format and offset. Insert and append start at 0, 0 unless --px
    // or --py is given.
    if (action == "replace") {
      old = edit.FormatOnDisk(index);
      // The format is read even for a slot with no entry, but the offset is read only when an
      // entry exists, so an empty slot keeps 0, 0.
      if (edit.HasEntry(index)) offset = edit.Offset(index);
    }
    const PackedImage picture = PictureFor(edit, options.file, old);
    // Replacing an image drawn at 5, -3 with only --py 7 given places the new one at 5, 7.
    const int px = options.newPx.value_or(offset.first);
    const int py = options.newPy.value_or(offset.second);
    try {
      // `action` is a single name, so exactly one of these three calls runs.
      if (action == "replace") edit.Replace(index, *picture.colour, picture.alpha.get(), px, py);
      if (action == "insert") edit.Insert(index, *picture.colour, picture.alpha.get(), px, py);
      if (append) edit.Append(*picture.colour, picture.alpha.get(), px, py);
    } catch (const EditError& error) {
      // The rethrow puts the picture's file name in front of the message. Only EditError is
      // caught; any other exception passes through unchanged.
      throw EditError(options.file + ": " + error.what());
    }
    const std::string what = action == "replace" ? " replaced" : action == "insert" ? " inserted" : " appended";
    std::string bits = std::to_string(picture.colour->BitCount()) + " bits";
    if (picture.alpha) bits += " with alpha";
    // Only a replace (where `old` is set) reports a depth change. An old entry of 8 bits stored as
    // 16 reads "widened from 8 to keep its colours"; when the new depth is not greater than the
    // old, the text says the colours were rounded.
    if (old && picture.depthChanged) {
      // A WZL entry holds at most 16 bits: colours beyond them are rounded, not kept.
      const int stored = picture.colour->BitCount();
      bits += stored > old->bits ? ", widened from " + std::to_string(old->bits) + " to keep its colours"
                                 : ", its colours rounded to " + std::to_string(stored) + " bits";
    }
    return Finish(edit, ImageText(index, library) + what + " (" + bits + ")");
  }
  if (action == "delete") {
    edit.Delete(options.index);
    return Finish(edit, ImageText(options.index, library) + " deleted; its number stays, empty");
  }
  // compact
  const int64_t freed = edit.Compact();
  std::cout << "compacted " << library << ": " << freed << " bytes freed\n";
  return 0;
}

}  // namespace

Command EditCommand() {
  auto options = std::make_shared<EditCommandOptions>();
  // `action` is shared like `options`: the subcommand callbacks write it while parsing, and the
  // run lambda reads it afterwards.
  auto action = std::make_shared<std::string>();
  return {
      [options, action](CLI::App& app) {
        CLI::App* command = app.add_subcommand("edit", "Change a WZL or JPK library in place");
        command->require_subcommand(1);
        AddPasswordOptions(*command, options->passwords,
                           "Password of a JPK library (default: the password list's entry, else the built-in one)");
        const auto add = [&](const char* name, const char* help) {
          CLI::App* sub = command->add_subcommand(name, help);
          sub->group("Actions");
          sub->fallthrough();  // --password may follow the action
          // The callback runs when this action is parsed, so *action holds its name before RunEdit
          // runs. `name` points to a string literal, so capturing the pointer stays valid.
          sub->callback([action, name] { *action = name; });
          sub->add_option("LIBRARY", options->library, "WZL or JPK library to change")->required();
          return sub;
        };
        const auto index = [&](CLI::App* sub) {
          // Negative numbers are rejected here; no upper bound is checked.
          sub->add_option("INDEX", options->index, "Image number, from 0")->required()->check(CLI::NonNegativeNumber);
        };
        // A drawing offset is a signed 16-bit number in every format.
        CLI::Validator offsetRange = CLI::Range(-32768, 32767);
        offsetRange.description("-32768 to 32767");
        const auto offsets = [&](CLI::App* sub) {
          sub->add_option("--px", options->newPx, "Horizontal drawing offset")->check(offsetRange);
          sub->add_option("--py", options->newPy, "Vertical drawing offset")->check(offsetRange);
        };
        CLI::App* setOffset = add("set-offset", "Set the drawing offset of one image");
        index(setOffset);
        setOffset->add_option("PX", options->px, "Horizontal drawing offset")->required()->check(offsetRange);
        setOffset->add_option("PY", options->py, "Vertical drawing offset")->required()->check(offsetRange);
        CLI::App* offsetsFile = add("offsets", "Set the drawing offsets from a placements.csv that extract wrote");
        offsetsFile->add_option("PLACEMENTS", options->file, "placements.csv")->required()->type_name(kFileValue);
        CLI::App* replace = add("replace", "Put a PNG picture in the place of an image");
        index(replace);
        // Replace, insert and append all write IMAGE into the same `file` field that the offsets
        // action uses for PLACEMENTS.
        replace->add_option("IMAGE", options->file, "PNG picture")->required();
        offsets(replace);
        CLI::App* insert = add("insert", "Insert a PNG picture; later images move up one number");
        index(insert);
        insert->add_option("IMAGE", options->file, "PNG picture")->required();
        offsets(insert);
        CLI::App* remove = add("delete", "Empty an image's slot; the numbers stay");
        index(remove);
        CLI::App* append = add("append", "Add a PNG picture behind the last image");
        append->add_option("IMAGE", options->file, "PNG picture")->required();
        offsets(append);
        // Compact and finish take nothing beyond LIBRARY.
        add("compact", "Rewrite the library without the bytes that no image uses");
        add("finish", "Finish an edit that was interrupted (every other action does it first)");
        return command;
      },
      [options, action] { return RunEdit(*action, *options); }};
}

}  // namespace orvo::cli
