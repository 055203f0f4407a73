#include "desktop/library_edits.h"

#include <stdexcept>
#include <utility>

#include <QCoreApplication>

#include "desktop/widgets.h"
#include "imagelib/library_edit.h"

namespace orvo::desktop {
namespace {

// Merged commands share this id; the merge key tells the drags apart.
constexpr int kMergingSlotCommand = 1;

std::pair<int, int> OffsetOf(const ImageSlot& slot) {
  const QPoint offset = slot.offset.value_or(QPoint());
  return {offset.x(), offset.y()};
}

// Brings the slot at row of edit, which is the library's slot slot.origin (or, for an inserted
// slot, where it goes), to what slot says.
void ApplySlot(LibraryEdit& edit, int32_t row, const ImageSlot& slot) {
  const auto [px, py] = OffsetOf(slot);
  if (slot.origin < 0) {
    edit.Insert(row, *slot.picture->colour, slot.picture->alpha.get(), px, py);
    if (slot.emptied && edit.HasEntry(row)) edit.Delete(row);
  } else if (slot.emptied) {
    edit.Delete(row);
  } else if (slot.picture) {
    edit.Replace(row, *slot.picture->colour, slot.picture->alpha.get(), px, py);
  } else if (slot.offset && edit.HasEntry(row) && edit.Offset(row) != std::make_pair(px, py)) {
    edit.SetOffset(row, px, py);
  }
}

}  // namespace

LibraryBaseline LibraryBaseline::Of(TKovaImages& library) {
  return {library.ImageCount, library.IndexList, library.DataStream ? library.DataStream->Size() : 0};
}

bool LibraryBaseline::Matches(TKovaImages& library) const {
  return library.ImageCount == count && library.IndexList == positions && library.DataStream &&
         library.DataStream->Size() == dataSize;
}

int64_t SaveSlots(const std::string& path, const std::string& password, const LibraryBaseline& baseline,
                  const std::vector<ImageSlot>& edited) {
  LibraryEdit edit(path, password);
  if (!baseline.Matches(edit.Library())) {
    throw std::runtime_error(
        QCoreApplication::translate("orvo::desktop::LibraryEdits",
                                    "%1：资源库在打开之后被其他程序改动过，修改没有保存。请重新打开后再编辑。")
            .arg(PathText(path))
            .toStdString());
  }
  for (size_t row = 0; row < edited.size(); ++row) ApplySlot(edit, static_cast<int32_t>(row), edited[row]);
  return edit.Save();
}

SlotCommand::SlotCommand(LibraryImageModel& model, int row, ImageSlot after, int mergeKey)
    : m_model(model), m_row(row), m_before(model.Slot(row)), m_after(std::move(after)), m_mergeKey(mergeKey) {}

void SlotCommand::undo() { m_model.SetSlot(m_row, m_before); }

void SlotCommand::redo() { m_model.SetSlot(m_row, m_after); }

int SlotCommand::id() const { return m_mergeKey != 0 ? kMergingSlotCommand : -1; }

bool SlotCommand::mergeWith(const QUndoCommand* other) {
  const auto* next = dynamic_cast<const SlotCommand*>(other);
  if (next == nullptr || next->m_mergeKey != m_mergeKey || next->m_row != m_row) return false;
  m_after = next->m_after;
  // A drag that ends where it began leaves nothing to undo.
  setObsolete(m_after == m_before);
  return true;
}

InsertSlotCommand::InsertSlotCommand(LibraryImageModel& model, int row, ImageSlot slot)
    : m_model(model), m_row(row), m_slot(std::move(slot)) {}

void InsertSlotCommand::undo() { m_model.RemoveSlot(m_row); }

void InsertSlotCommand::redo() { m_model.InsertSlot(m_row, m_slot); }

}  // namespace orvo::desktop
