// The viewer's edits of a library: one undo command per edit over the slots of the image
// model, the saving of the slots through the one safe path for edits in place (or into a copy
// elsewhere), and what a save does to the edits kept for undo and redo.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QUndoCommand>

#include "desktop/library_model.h"

class QUndoStack;

namespace orvo::desktop {

// The library as the viewer opened it. Edits are saved only onto that library: a library that
// another program changed since has other images at the numbers the edits name.
struct LibraryBaseline {
  int32_t count = 0;
  std::vector<int32_t> positions;
  int64_t dataSize = 0;

  static LibraryBaseline Of(TKovaImages& library);
  bool Matches(TKovaImages& library) const;
};

// Writes the slots, as edited from the library of baseline, into the library at path: all of
// them or, when anything fails, none. Indexes of the library that no slot names any more are
// taken out. Gives the bytes a compaction freed afterwards (0 for none). Throws when the
// library cannot be edited or has changed since baseline. What the user should hear of beyond
// the save (a compaction that failed after it, an interrupted edit finished first) goes to
// warnings when given.
int64_t SaveSlots(const std::string& path, const std::string& password, const LibraryBaseline& baseline,
                  const std::vector<ImageSlot>& edited, std::vector<std::string>* warnings = nullptr);

// Writes the library at path with the slots as edited into a new library at target (of the
// same kind and password), the library at path left as it is: all of it or nothing. Warnings
// as SaveSlots.
void SaveSlotsAs(const std::string& path, const std::string& password, const LibraryBaseline& baseline,
                 const std::vector<ImageSlot>& edited, const std::string& target,
                 std::vector<std::string>* warnings = nullptr);

// What a save means for the slots that undo and redo bring back: the saved rows are the
// library's images now, at new numbers, and the library's earlier images that a slot shows
// and the saved library no longer holds are kept as pictures of their own.
class SavedSlots {
 public:
  // saved: the slots as they were saved.
  explicit SavedSlots(const std::vector<ImageSlot>& saved);

  // The indexes on disk whose images the slots of history show and the saved library will not
  // hold at their rows: the images to keep, with their drawing offsets, before the library
  // they come from goes.
  std::vector<int> ImagesToKeep(const std::vector<ImageSlot>& history) const;
  // An image kept, or nothing for an index that had no image or a damaged one.
  void Keep(int origin, std::optional<LibraryImageModel::KeptImage> image);

  // The slot, as edited from the library before the save, as an edit of the saved library:
  // unedited where it shows what the saved row shows, else edited to show what it showed.
  ImageSlot Rebased(const ImageSlot& slot) const;

 private:
  const ImageSlot* SavedRow(int64_t id, int* row) const;

  std::vector<ImageSlot> m_saved;
  std::unordered_map<int64_t, int> m_rowOfId;
  std::unordered_map<int, std::optional<LibraryImageModel::KeptImage>> m_kept;
};

// Calls visit on every slot that the commands of stack hold, those inside macros included.
void ForEachSlotInHistory(const QUndoStack& stack, const std::function<void(ImageSlot& slot)>& visit);

// An edit of one slot: an offset, a replaced picture, a deletion. Commands with the same
// non-zero merge key on the same row become one (the moves of one drag).
class SlotCommand : public QUndoCommand {
 public:
  SlotCommand(LibraryImageModel& model, int row, ImageSlot after, int mergeKey = 0);

  void undo() override;
  void redo() override;
  int id() const override;
  bool mergeWith(const QUndoCommand* other) override;
  void ForEachSlot(const std::function<void(ImageSlot& slot)>& visit);

 private:
  LibraryImageModel& m_model;
  int m_row;
  ImageSlot m_before;
  ImageSlot m_after;
  int m_mergeKey;
};

// A slot inserted at row (an insert, or at the end an append).
class InsertSlotCommand : public QUndoCommand {
 public:
  InsertSlotCommand(LibraryImageModel& model, int row, ImageSlot slot);

  void undo() override;
  void redo() override;
  void ForEachSlot(const std::function<void(ImageSlot& slot)>& visit);

 private:
  LibraryImageModel& m_model;
  int m_row;
  ImageSlot m_slot;
};

}  // namespace orvo::desktop
