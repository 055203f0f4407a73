// The viewer's edits of a library: one undo command per edit over the slots of the image
// model, and the saving of the slots through the one safe path for edits in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QUndoCommand>

#include "desktop/library_model.h"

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
// them or, when anything fails, none. Gives the bytes a compaction freed afterwards (0 for
// none). Throws when the library cannot be edited or has changed since baseline.
int64_t SaveSlots(const std::string& path, const std::string& password, const LibraryBaseline& baseline,
                  const std::vector<ImageSlot>& edited);

// An edit of one slot: an offset, a replaced picture, a deletion. Commands with the same
// non-zero merge key on the same row become one (the moves of one drag).
class SlotCommand : public QUndoCommand {
 public:
  SlotCommand(LibraryImageModel& model, int row, ImageSlot after, int mergeKey = 0);

  void undo() override;
  void redo() override;
  int id() const override;
  bool mergeWith(const QUndoCommand* other) override;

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

 private:
  LibraryImageModel& m_model;
  int m_row;
  ImageSlot m_slot;
};

}  // namespace orvo::desktop
