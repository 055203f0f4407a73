#include "desktop/library_edits.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QUndoStack>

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
  if (slot.origin < 0 && !slot.picture) {
    // An empty slot of its own: any picture inserted and deleted again leaves one.
    const std::unique_ptr<TDIB> stand = NewImageDib(8, 2, 2);
    edit.Insert(row, *stand, nullptr, 0, 0);
    edit.Delete(row);
  } else if (slot.origin < 0) {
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

// Brings edit, the library of the slots' origins, to the slots: indexes that no slot names
// are taken out.
void ApplySlots(LibraryEdit& edit, const std::vector<ImageSlot>& edited) {
  int nextOrigin = 0;
  for (size_t index = 0; index < edited.size(); ++index) {
    const auto row = static_cast<int32_t>(index);
    const ImageSlot& slot = edited[index];
    if (slot.origin >= 0) {
      for (; nextOrigin < slot.origin; ++nextOrigin) edit.Remove(row);
      ++nextOrigin;
    }
    ApplySlot(edit, row, slot);
  }
  while (edit.Count() > static_cast<int32_t>(edited.size())) edit.Remove(static_cast<int32_t>(edited.size()));
}

void CheckBaseline(LibraryEdit& edit, const std::string& path, const LibraryBaseline& baseline) {
  if (!baseline.Matches(edit.Library())) {
    throw std::runtime_error(
        QCoreApplication::translate("orvo::desktop::LibraryEdits",
                                    "%1：资源库在打开之后被其他程序改动过，修改没有保存。请重新打开后再编辑。")
            .arg(QDir::toNativeSeparators(PathText(path)))
            .toStdString());
  }
}

// Whether two slots of one row show the same: both nothing, or the same image at the same
// drawing offset.
bool SameContent(const ImageSlot& a, const ImageSlot& b) {
  if (a.emptied || b.emptied) return a.emptied && b.emptied;
  return a.picture == b.picture && a.offset == b.offset && (a.picture || a.origin == b.origin);
}

// Whether a slot shows an image of the library on disk as it is there.
bool ShowsImageOnDisk(const ImageSlot& slot) { return !slot.picture && !slot.emptied && slot.origin >= 0; }

void VisitCommand(const QUndoCommand& command, const std::function<void(ImageSlot& slot)>& visit) {
  // The commands are the stack's own: changing what they hold changes no const object.
  auto& own = const_cast<QUndoCommand&>(command);
  if (auto* slot = dynamic_cast<SlotCommand*>(&own)) slot->ForEachSlot(visit);
  if (auto* insert = dynamic_cast<InsertSlotCommand*>(&own)) insert->ForEachSlot(visit);
  for (int i = 0; i < command.childCount(); ++i) VisitCommand(*command.child(i), visit);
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
                  const std::vector<ImageSlot>& edited, std::vector<std::string>* warnings) {
  LibraryEdit edit(path, password);
  CheckBaseline(edit, path, baseline);
  ApplySlots(edit, edited);
  const int64_t freed = edit.Save();
  if (warnings != nullptr) *warnings = edit.Warnings();
  return freed;
}

void SaveSlotsAs(const std::string& path, const std::string& password, const LibraryBaseline& baseline,
                 const std::vector<ImageSlot>& edited, const std::string& target, std::vector<std::string>* warnings) {
  LibraryEdit edit(path, password, LibraryEdit::Target::CopyOnly);
  CheckBaseline(edit, path, baseline);
  ApplySlots(edit, edited);
  edit.SaveAs(target);
  if (warnings != nullptr) *warnings = edit.Warnings();
}

SavedSlots::SavedSlots(const std::vector<ImageSlot>& saved) : m_saved(saved) {
  for (size_t row = 0; row < saved.size(); ++row) m_rowOfId.emplace(saved[row].id, static_cast<int>(row));
}

const ImageSlot* SavedSlots::SavedRow(int64_t id, int* row) const {
  const auto found = m_rowOfId.find(id);
  if (found == m_rowOfId.end()) return nullptr;
  *row = found->second;
  return &m_saved[static_cast<size_t>(found->second)];
}

std::vector<int> SavedSlots::ImagesToKeep(const std::vector<ImageSlot>& history) const {
  std::vector<int> origins;
  for (const ImageSlot& slot : history) {
    if (!ShowsImageOnDisk(slot)) continue;
    int row = 0;
    const ImageSlot* saved = SavedRow(slot.id, &row);
    // The saved row shows another image, or none; or the same image at an offset the slot
    // took from the library, which the saved library no longer has.
    const bool otherImage = saved == nullptr || saved->picture || saved->emptied;
    if (otherImage || (!slot.offset && saved->offset)) origins.push_back(slot.origin);
  }
  std::sort(origins.begin(), origins.end());
  origins.erase(std::unique(origins.begin(), origins.end()), origins.end());
  return origins;
}

void SavedSlots::Keep(int origin, std::optional<LibraryImageModel::KeptImage> image) {
  m_kept[origin] = std::move(image);
}

ImageSlot SavedSlots::Rebased(const ImageSlot& slot) const {
  int row = -1;
  const ImageSlot* saved = SavedRow(slot.id, &row);
  ImageSlot rebased;
  rebased.id = slot.id;
  rebased.origin = saved != nullptr ? row : -1;
  if (saved != nullptr && SameContent(slot, *saved)) return rebased;
  if (slot.emptied) {
    rebased.emptied = true;
    if (rebased.origin < 0) rebased.picture = slot.picture;
    return rebased;
  }
  if (slot.picture) {
    rebased.picture = slot.picture;
    rebased.offset = slot.offset;
    return rebased;
  }
  const auto kept = m_kept.find(slot.origin);
  const LibraryImageModel::KeptImage* image =
      kept != m_kept.end() && kept->second && kept->second->picture->image ? &*kept->second : nullptr;
  if (saved != nullptr && ShowsImageOnDisk(*saved)) {
    // The same image of the library, at another drawing offset.
    rebased.offset = slot.offset ? slot.offset : image != nullptr ? std::optional<QPoint>(image->offset) : std::nullopt;
    return rebased;
  }
  if (image == nullptr) {
    // The library had no image there (or a damaged one, which nothing can bring back).
    rebased.emptied = true;
    return rebased;
  }
  rebased.picture = image->picture;
  rebased.offset = slot.offset.value_or(image->offset);
  return rebased;
}

void ForEachSlotInHistory(const QUndoStack& stack, const std::function<void(ImageSlot& slot)>& visit) {
  for (int i = 0; i < stack.count(); ++i) VisitCommand(*stack.command(i), visit);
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

void SlotCommand::ForEachSlot(const std::function<void(ImageSlot& slot)>& visit) {
  visit(m_before);
  visit(m_after);
}

InsertSlotCommand::InsertSlotCommand(LibraryImageModel& model, int row, ImageSlot slot)
    : m_model(model), m_row(row), m_slot(std::move(slot)) {}

void InsertSlotCommand::undo() { m_model.RemoveSlot(m_row); }

void InsertSlotCommand::redo() { m_model.InsertSlot(m_row, m_slot); }

void InsertSlotCommand::ForEachSlot(const std::function<void(ImageSlot& slot)>& visit) { visit(m_slot); }

}  // namespace orvo::desktop
