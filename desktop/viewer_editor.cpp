#include "desktop/viewer_editor.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <utility>

#include <QDir>
#include <QFileInfo>
#include <QUndoStack>

#include "desktop/error_box.h"
#include "desktop/library_viewer_form.h"
#include "desktop/widgets.h"
#include "imagelib/errors.h"
#include "imagelib/library_factory.h"
#include "images/extract_pack.h"
#include "platform/file_lookup.h"
#include "platform/path_text.h"

namespace orvo::desktop {
namespace {

namespace fs = std::filesystem;

// A picture file in the form the library stores it. A library image is at most 32767 pixels
// wide and high.
PackedImage ReadPictureFor(const QString& file, LibraryTypeCode kind, const PackRequest& request) {
  PackedImage packed = ReadPicture(platform::PathFromText(PathBytes(file)), kind, request);
  const QString name = QDir::toNativeSeparators(file);
  if (packed.colour->Width() > INT16_MAX || packed.colour->Height() > INT16_MAX) {
    throw std::runtime_error(ViewerEditor::tr("%1：图片大于 32767 × 32767 像素，资源库存不下").arg(name).toStdString());
  }
  // The formats keep no pixels, and so no drawing offset, for such a picture: it would be an empty slot.
  if (packed.colour->Width() < 2 || packed.colour->Height() < 2) {
    throw std::runtime_error(
        ViewerEditor::tr("%1：图片的宽或高不足 2 像素，资源库不保存这样的图片，它会成为空位").arg(name).toStdString());
  }
  return packed;
}

// Whether two texts name the same file on disk.
bool SameFile(const std::string& a, const std::string& b) {
  const auto first = platform::FindFile(a);
  const auto second = platform::FindFile(b);
  std::error_code error;
  return first && second && fs::equivalent(*first, *second, error);
}

}  // namespace

ViewerEditor::ViewerEditor(LibraryImageModel& model, const std::string& path, const std::string& password,
                           QWidget* window)
    : QObject(window), m_model(model), m_path(path), m_password(password), m_window(window) {
  // WIL and WIS libraries are only read: their formats are not written in place.
  m_kind = static_cast<LibraryTypeCode>(model.Library().LibraryType);
  m_editable = m_kind == kLibraryWzl || m_kind == kLibraryJpk;
  m_baseline = LibraryBaseline::Of(model.Library());
  UndoStack = new QUndoStack(this);
  UndoStack->setObjectName(QStringLiteral("UndoStack"));
}

ViewerEditor::~ViewerEditor() {
  // The commands hold on to the model, which may go first.
  UndoStack->disconnect();
  delete UndoStack;
}

bool ViewerEditor::Modified() const { return !UndoStack->isClean(); }

QString ViewerEditor::ReplaceImage(int row, const QString& file) {
  if (!m_editable || row < 0 || row >= m_model.rowCount()) return {};
  // The picture takes the bits, alpha plane and drawing offset of the image it replaces; one
  // in the place of a damaged entry is a new picture.
  std::optional<ViewerImage> old;
  try {
    old = m_model.Image(row);
  } catch (const DamagedEntryError&) {
  }
  const PackRequest request = old ? PackRequest{old->bitCount, old->alpha} : PackRequest{};
  PackedImage packed = ReadPictureFor(file, m_kind, request);
  const int bits = packed.colour->BitCount();
  const bool widened = old && bits != old->bitCount;
  const bool rounded = packed.rounded;
  ImageSlot slot = m_model.Slot(row);
  slot.picture = m_model.NewPicture(std::move(packed));
  slot.emptied = false;
  slot.offset = old ? QPoint(old->px, old->py) : QPoint();
  auto* command = new SlotCommand(m_model, row, slot);
  command->setText(tr("替换序号 %1 的图片").arg(row));
  UndoStack->push(command);
  QString report = tr("序号 %1 已替换为 %2").arg(row).arg(QFileInfo(file).fileName());
  if (widened) report += tr("（颜色超出原来的 %1 位，存为 %2 位）").arg(old->bitCount).arg(bits);
  if (rounded) NoticeRounded({file});
  return report;
}

QString ViewerEditor::InsertImages(int row, const QStringList& files) {
  if (!m_editable || files.isEmpty()) return {};
  row = std::clamp(row, 0, m_model.rowCount());
  // Every picture is read before any is inserted: a file that is no PNG inserts nothing.
  std::vector<ImageSlot> added;
  QStringList rounded;
  for (const QString& file : files) {
    PackedImage packed = ReadPictureFor(file, m_kind, PackRequest{});
    if (packed.rounded) rounded << file;
    ImageSlot slot;
    slot.id = m_model.NewRowId();
    slot.picture = m_model.NewPicture(std::move(packed));
    slot.offset = QPoint();
    added.push_back(std::move(slot));
  }
  const bool append = row == m_model.rowCount();
  UndoStack->beginMacro(append ? tr("追加 %1 张图片").arg(files.size())
                               : tr("在序号 %1 插入 %2 张图片").arg(row).arg(files.size()));
  for (size_t i = 0; i < added.size(); ++i) {
    UndoStack->push(new InsertSlotCommand(m_model, row + static_cast<int>(i), added[i]));
  }
  UndoStack->endMacro();
  if (!rounded.isEmpty()) NoticeRounded(rounded);
  return append ? tr("已追加 %1 张图片，从序号 %2 起").arg(files.size()).arg(row)
                : tr("已在序号 %2 插入 %1 张图片，其后的图片序号后移").arg(files.size()).arg(row);
}

QString ViewerEditor::DeleteImages(const std::vector<int>& rows) {
  if (!m_editable) return {};
  // Indexes without an image stay as they are; a damaged entry is an image to delete.
  std::vector<int> deleted;
  for (int row : rows) {
    if (row < 0 || row >= m_model.rowCount() || m_model.Slot(row).emptied) continue;
    bool present = true;
    try {
      present = m_model.Image(row).has_value();
    } catch (const DamagedEntryError&) {
    }
    if (present) deleted.push_back(row);
  }
  if (deleted.empty()) return {};
  UndoStack->beginMacro(tr("删除 %1 张图片").arg(deleted.size()));
  for (int row : deleted) {
    ImageSlot slot = m_model.Slot(row);
    slot.emptied = true;
    // An image of the library leaves an empty slot; an inserted one keeps what it was, so
    // that saving inserts it and empties it as these edits did.
    if (slot.origin >= 0) {
      slot.picture.reset();
      slot.offset.reset();
    }
    UndoStack->push(new SlotCommand(m_model, row, slot));
  }
  UndoStack->endMacro();
  return tr("已删除 %1 张图片，序号不变").arg(deleted.size());
}

QString ViewerEditor::SetOffset(int row, QPoint offset, int mergeKey) {
  if (!m_editable || row < 0 || row >= m_model.rowCount()) return {};
  const std::optional<ViewerImage> image = m_model.Image(row);
  if (!image) throw std::runtime_error(tr("序号 %1 没有图片，也就没有绘制位置").arg(row).toStdString());
  if (QPoint(image->px, image->py) == offset) return {};
  ImageSlot slot = m_model.Slot(row);
  slot.offset = offset;
  // An image moved back to where the library has it is no longer edited.
  if (m_model.OffsetOnDisk(row) == offset) slot.offset.reset();
  auto* command = new SlotCommand(m_model, row, slot, mergeKey);
  command->setText(tr("移动序号 %1 的图片").arg(row));
  UndoStack->push(command);
  return tr("序号 %1 的绘制位置改为 %2, %3").arg(row).arg(offset.x()).arg(offset.y());
}

QString ViewerEditor::Undo() {
  if (!m_editable || !UndoStack->canUndo()) return {};
  const QString text = UndoStack->undoText();
  UndoStack->undo();
  return tr("已撤销：%1").arg(text);
}

QString ViewerEditor::Redo() {
  if (!m_editable || !UndoStack->canRedo()) return {};
  const QString text = UndoStack->redoText();
  UndoStack->redo();
  return tr("已重做：%1").arg(text);
}

SavedSlots ViewerEditor::PrepareSave(const std::vector<ImageSlot>& saved) {
  SavedSlots result(saved);
  std::vector<ImageSlot> history;
  ForEachSlotInHistory(*UndoStack, [&](ImageSlot& slot) { history.push_back(slot); });
  for (int origin : result.ImagesToKeep(history)) {
    try {
      result.Keep(origin, m_model.KeepImageOnDisk(origin));
    } catch (const DamagedEntryError&) {
      // Nothing brings a damaged image back: undone, its slot is empty.
      result.Keep(origin, std::nullopt);
    }
  }
  return result;
}

void ViewerEditor::FinishSave(const SavedSlots& saved) {
  ForEachSlotInHistory(*UndoStack, [&](ImageSlot& slot) { slot = saved.Rebased(slot); });
  UndoStack->setClean();
}

void ViewerEditor::ReopenLibrary(const std::string& path, LibraryImageModel::Edits edits) {
  std::unique_ptr<TKovaImages> library = OpenImageLibrary(path, m_password, true, FileAccess::ReadOnly);
  if (const std::optional<QString> failure = LibraryOpenFailure(path, library.get())) {
    throw std::runtime_error(failure->toStdString());
  }
  // Edits kept after a failed save still belong to the library as it was opened.
  if (edits == LibraryImageModel::Edits::Saved) m_baseline = LibraryBaseline::Of(*library);
  m_model.ReopenLibrary(std::move(library), edits);
}

QString ViewerEditor::Save() {
  if (!m_editable || !Modified()) return {};
  const std::vector<ImageSlot> edited = m_model.Slots();
  const SavedSlots saved = PrepareSave(edited);
  // The viewer's own handles let go of the files, which a compaction replaces.
  m_model.CloseLibrary();
  int64_t freed = 0;
  std::vector<std::string> warnings;
  try {
    freed = SaveSlots(m_path, m_password, m_baseline, edited, &warnings);
  } catch (...) {
    ReopenLibrary(m_path, LibraryImageModel::Edits::Kept);
    throw;
  }
  // The edits are in the library now, whatever happens next.
  FinishSave(saved);
  ReopenLibrary(m_path, LibraryImageModel::Edits::Saved);
  QString report =
      tr("已保存 %1，共 %2 张图片").arg(QDir::toNativeSeparators(PathText(m_path))).arg(m_model.rowCount());
  if (freed > 0) report += tr("；已整理，释放 %1 字节").arg(freed);
  NoticeWarnings(warnings);
  return report;
}

QString ViewerEditor::SaveAs(const std::string& target) {
  if (!m_editable) return {};
  if (SameFile(target, m_path)) {
    const QString report = Save();
    return report.isEmpty() ? tr("%1 没有未保存的修改").arg(QDir::toNativeSeparators(PathText(m_path))) : report;
  }
  const std::vector<ImageSlot> edited = m_model.Slots();
  const SavedSlots saved = PrepareSave(edited);
  std::vector<std::string> warnings;
  SaveSlotsAs(m_path, m_password, m_baseline, edited, target, &warnings);
  // The viewer goes on with the copy, which holds the edits.
  FinishSave(saved);
  m_model.CloseLibrary();
  m_path = target;
  ReopenLibrary(m_path, LibraryImageModel::Edits::Saved);
  emit PathChanged();
  NoticeWarnings(warnings);
  return tr("已另存为 %1，共 %2 张图片").arg(QDir::toNativeSeparators(PathText(m_path))).arg(m_model.rowCount());
}

void ViewerEditor::NoticeWarnings(const std::vector<std::string>& warnings) {
  if (warnings.empty()) return;
  QStringList lines{tr("修改已保存，但有以下情况：")};
  for (const std::string& warning : warnings) lines << ErrorBoxText(QString::fromStdString(warning));
  ShowNotice(m_window, lines.join(QLatin1Char('\n')));
}

void ViewerEditor::NoticeRounded(const QStringList& files) {
  QStringList names;
  for (const QString& file : files) names << QFileInfo(file).fileName();
  ShowNotice(m_window,
             tr("%1：有些颜色超出 16 位（5-6-5）能表示的范围，已换为最接近的颜色。").arg(names.join(tr("、"))));
}

}  // namespace orvo::desktop
