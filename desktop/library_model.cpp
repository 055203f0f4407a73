/*
 * Models a library as a list of image slots. Each row either stands for an index on disk (its
 * origin), holds an edited picture, or is emptied. Thumbnails of disk rows are asked for by data,
 * gathered per event-loop turn, and decoded by worker threads, each on its own cloned library
 * handle, taking origins from m_wanted under m_mutex. Results come back queued to the window's
 * thread in Deliver, into a least-recently-used cache (m_cache ordered by m_recent) keyed by
 * origin. Full images for the details come from ImageOnDisk through a one-entry cache.
 * m_generation discards deliveries made for a library that ReopenLibrary has replaced.
 */
#include "desktop/library_model.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "imagelib/errors.h"
#include "imagelib/library_factory.h"
#include "images/extract_pack.h"
#include "platform/jobs.h"

namespace orvo::desktop {
namespace {

// Requests beyond this many are dropped, oldest first: they were for rows scrolled past, and a
// row that is painted again is asked for again.
constexpr int kMaxWantedRows = 1024;

// The image the libraries give for an index without a picture.
bool IsPlaceholder(const TImage& image) {
  const auto* dib = dynamic_cast<const TDIB*>(&image);
  // An 8-bit 1×1 image whose one pixel is 0.
  return dib != nullptr && dib->BitCount() == 8 && dib->Width() == 1 && dib->Height() == 1 && dib->Row(0)[0] == 0;
}

}  // namespace

QImage RgbaToQImage(const TRgbaImage& image) {
  QImage result(image.Width(), image.Height(), QImage::Format_RGBA8888);
  static_assert(sizeof(TRgba) == 4);
  for (int y = 0; y < image.Height(); ++y) {
    // TRgba is four bytes, laid out like one Format_RGBA8888 pixel, so each row is copied whole.
    std::memcpy(result.scanLine(y), image.Row(y).data(), static_cast<size_t>(image.Width()) * sizeof(TRgba));
  }
  return result;
}

std::unique_ptr<TImage> DecodeLibraryImage(TKovaImages& library, int index, int& px, int& py) {
  std::unique_ptr<TImage> image = library.GetImage(index, px, py);
  // Missing, zero-sized and placeholder images all give null; exceptions from GetImage, such as a
  // damaged entry, pass to the caller.
  if (!image || image->Width() <= 0 || image->Height() <= 0 || IsPlaceholder(*image)) return nullptr;
  return image;
}

std::optional<ViewerImage> LoadViewerImage(TKovaImages& library, int index) {
  int px = 0;
  int py = 0;
  const std::unique_ptr<TImage> image = DecodeLibraryImage(library, index, px, py);
  if (!image) return std::nullopt;
  ViewerImage result;
  result.width = image->Width();
  result.height = image->Height();
  if (const auto* dib = dynamic_cast<const TDIB*>(image.get())) {
    result.bitCount = dib->BitCount();
  } else if (const auto* rgba = dynamic_cast<const TRgbaImage*>(image.get())) {
    // An RGBA image reports the bit count of its colours and has alpha; image types other than
    // these two keep the ViewerImage defaults.
    result.bitCount = rgba->ColourBitCount;
    result.alpha = true;
  }
  result.px = px;
  result.py = py;
  result.picture = RgbaToQImage(ImageToRgba(*image));
  return result;
}

namespace {

// The colours of an edit's picture as the game shows them, as a JPK entry with an alpha plane
// decodes: the stored colours under the plane's alpha.
TRgbaImage PictureRgba(const TDIB& colour, const TDIB* alpha) {
  if (alpha == nullptr) return ImageToRgba(colour);
  TRgbaImage combined(colour.Width(), colour.Height());
  combined.ColourBitCount = colour.BitCount();
  // A copy of the colours is kept as the stored colour, with the plane's value as each pixel's
  // alpha, for ImageToRgba to combine.
  auto stored = std::make_shared<TDIB>();
  stored->CopyFrom(colour);
  combined.StoredColour = std::move(stored);
  for (int y = 0; y < combined.Height(); ++y) {
    const uint8_t* plane = alpha->Row(y);
    for (int x = 0; x < combined.Width(); ++x) combined.At(x, y).alpha = plane[x];
  }
  return ImageToRgba(combined);
}

// A picture narrower or lower than 2 pixels takes no entry: its slot will be empty.
bool TakesEntry(const TDIB& colour) { return colour.Width() >= 2 && colour.Height() >= 2; }

}  // namespace

LibraryImageModel::LibraryImageModel(std::unique_ptr<TKovaImages> library, const std::string& password, QObject* parent)
    : LibraryImageModel(std::move(library), password, parent, Limits{}) {}

LibraryImageModel::LibraryImageModel(std::unique_ptr<TKovaImages> library, const std::string& password, QObject* parent,
                                     Limits limits)
    : QAbstractListModel(parent), m_library(std::move(library)), m_password(password), m_limits(limits) {
  ResetSlots();
  StartWorkers();
}

LibraryImageModel::~LibraryImageModel() { StopWorkers(); }

void LibraryImageModel::ResetSlots() {
  // A negative ImageCount gives no rows.
  const size_t count = static_cast<size_t>(std::max(m_library->ImageCount, 0));
  std::vector<ImageSlot> fresh(count);
  for (size_t i = 0; i < count; ++i) {
    // Rows that already existed keep their ids by position, and new rows get fresh ones: 3 slots
    // before and 5 images now keeps the ids of rows 0-2 and gives rows 3-4 new ids.
    fresh[i].id = i < m_slots.size() ? m_slots[i].id : m_nextRowId++;
    fresh[i].origin = static_cast<int>(i);
  }
  m_slots = std::move(fresh);
}

void LibraryImageModel::StartWorkers() {
  // At least one handle is made even when workers is 0 or less; SubmitRequests decodes on it when
  // no thread runs.
  const int workers = std::max(1, m_limits.workers);
  for (int i = 0; i < workers; ++i) {
    // A handle of its own on the file the viewer opened: the thumbnails show that version of the
    // library whatever is put in its place by name meanwhile.
    m_workerLibraries.push_back(m_library->CloneForReading());
  }
  {
    std::lock_guard lock(m_mutex);
    // Cleared before threads start, so that after an earlier StopWorkers the new threads do not
    // return at once.
    m_stopping = false;
  }
  // With fewer threads than asked for (a process limit), the ones that started do the work;
  // with none, thumbnails are made on the window's thread.
  m_workers.reserve(m_workerLibraries.size());
  for (auto& handle : m_workerLibraries) {
    TKovaImages* workerLibrary = handle.get();
    try {
      m_workers.push_back(platform::StartThread([this, workerLibrary] { Work(*workerLibrary); }));
    } catch (const std::system_error&) {
      break;
    }
  }
}

void LibraryImageModel::StopWorkers() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    // Cleared so that no thread takes new work once woken; join waits for any decode already under
    // way.
    m_wanted.clear();
  }
  m_wake.notify_all();
  for (std::thread& worker : m_workers) worker.join();
  m_workers.clear();
}

void LibraryImageModel::CloseLibrary() {
  // Rows stay; with m_library gone, data gives no decorations for disk rows, and SubmitRequests
  // returns because no worker handle is left.
  m_lastDecoded.reset();
  StopWorkers();
  m_workerLibraries.clear();
  m_library.reset();
}

void LibraryImageModel::ReopenLibrary(std::unique_ptr<TKovaImages> library, Edits edits) {
  beginResetModel();
  // Workers are stopped before the library is swapped, because each reads a clone of the old one
  // and calls back into this model.
  StopWorkers();
  m_workerLibraries.clear();
  m_library = std::move(library);
  // Deliveries still queued from the old workers carry the old generation and are dropped.
  ++m_generation;
  m_lastDecoded.reset();
  m_cache.clear();
  m_recent.clear();
  m_asked.clear();
  m_pending.clear();
  // Any other Edits value leaves the slots as they were, edits included.
  if (edits == Edits::Saved) ResetSlots();
  endResetModel();
  StartWorkers();
}

int LibraryImageModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_slots.size());
}

QVariant LibraryImageModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const int row = index.row();
  const ImageSlot& slot = m_slots[static_cast<size_t>(row)];
  // Only rows that show their disk image can be marked damaged; the mark appears once Deliver has
  // cached the result and refreshed the row.
  const bool fromDisk = !slot.picture && !slot.emptied;
  switch (role) {
    case Qt::DisplayRole: {
      QString text = QString::number(row);
      const auto found = fromDisk ? m_cache.find(slot.origin) : m_cache.end();
      if (found != m_cache.end() && found->second.damaged) text += tr(" 损坏");
      if (slot.Edited()) text += QStringLiteral(" *");
      return text;
    }
    case Qt::DecorationRole: {
      if (slot.emptied) return {};
      if (slot.picture) return slot.picture->image ? QVariant(slot.picture->thumbnail) : QVariant();
      if (!m_library) return {};
      const auto found = m_cache.find(slot.origin);
      if (found == m_cache.end()) {
        // A miss asks for the thumbnail and shows nothing until Deliver signals the row.
        Request(slot.origin);
        return {};
      }
      // Moves the entry to the front of the recency list, so it is evicted last; splice leaves the
      // stored iterator valid.
      m_recent.splice(m_recent.begin(), m_recent, found->second.recent);
      // An absent or damaged image was cached with a null pixmap.
      if (found->second.pixmap.isNull()) return {};
      return found->second.pixmap;
    }
    default: return {};
  }
}

std::optional<ViewerImage> LibraryImageModel::Image(int index) {
  if (index < 0 || index >= rowCount()) return std::nullopt;
  const ImageSlot& slot = m_slots[static_cast<size_t>(index)];
  if (slot.emptied) return std::nullopt;
  std::optional<ViewerImage> image = slot.picture ? slot.picture->image : ImageOnDisk(slot.origin);
  // An edited offset overrides the offset the picture or the library gives.
  if (image && slot.offset) {
    image->px = slot.offset->x();
    image->py = slot.offset->y();
  }
  return image;
}

std::optional<TRgbaImage> LibraryImageModel::Colours(int index) {
  if (index < 0 || index >= rowCount()) return std::nullopt;
  const ImageSlot& slot = m_slots[static_cast<size_t>(index)];
  if (slot.emptied) return std::nullopt;
  // Pictures smaller than 2×2 give nothing, as their slots will be empty.
  if (slot.picture) {
    if (!TakesEntry(*slot.picture->colour)) return std::nullopt;
    return PictureRgba(*slot.picture->colour, slot.picture->alpha.get());
  }
  if (!m_library) return std::nullopt;
  int px = 0;
  int py = 0;
  // Decoded afresh on each call, without the cache ImageOnDisk uses.
  const std::unique_ptr<TImage> image = DecodeLibraryImage(*m_library, slot.origin, px, py);
  if (!image) return std::nullopt;
  return ImageToRgba(*image);
}

std::optional<ViewerImage> LibraryImageModel::ImageOnDisk(int origin) {
  // Holds the last origin decoded, a missing image included, so repeated calls for one selected
  // row decode once.
  if (m_lastDecoded && m_lastDecoded->first == origin) return m_lastDecoded->second;
  if (!m_library) return std::nullopt;
  std::optional<ViewerImage> image = LoadViewerImage(*m_library, origin);
  m_lastDecoded.emplace(origin, image);
  return image;
}

std::optional<QPoint> LibraryImageModel::OffsetOnDisk(int row) {
  if (row < 0 || row >= rowCount()) return std::nullopt;
  const ImageSlot& slot = m_slots[static_cast<size_t>(row)];
  // Only for rows that still show their disk image; an edited offset is not looked at.
  if (slot.picture || slot.emptied || slot.origin < 0) return std::nullopt;
  const std::optional<ViewerImage> image = ImageOnDisk(slot.origin);
  if (!image) return std::nullopt;
  return QPoint(image->px, image->py);
}

void LibraryImageModel::SetSlot(int row, const ImageSlot& slot) {
  // row must be a valid row: it is not checked here.
  m_slots[static_cast<size_t>(row)] = slot;
  const QModelIndex changed = index(row);
  emit dataChanged(changed, changed, {Qt::DecorationRole, Qt::DisplayRole});
  emit SlotEdited(row);
}

void LibraryImageModel::InsertSlot(int row, const ImageSlot& slot) {
  beginInsertRows(QModelIndex(), row, row);
  m_slots.insert(m_slots.begin() + row, slot);
  endInsertRows();
  // The rows behind it show other numbers now.
  if (row + 1 < rowCount()) emit dataChanged(index(row + 1), index(rowCount() - 1), {Qt::DisplayRole});
  emit SlotEdited(row);
}

void LibraryImageModel::RemoveSlot(int row) {
  beginRemoveRows(QModelIndex(), row, row);
  m_slots.erase(m_slots.begin() + row);
  endRemoveRows();
  if (row < rowCount()) emit dataChanged(index(row), index(rowCount() - 1), {Qt::DisplayRole});
  // Clamped to the last row: removing the only row reports -1.
  emit SlotEdited(std::min(row, rowCount() - 1));
}

std::shared_ptr<const PendingPicture> LibraryImageModel::NewPicture(PackedImage packed) const {
  return MakePicture(std::move(packed.colour), std::move(packed.alpha));
}

std::optional<LibraryImageModel::KeptImage> LibraryImageModel::KeepImageOnDisk(int origin) {
  if (!m_library) return std::nullopt;
  int px = 0;
  int py = 0;
  const std::unique_ptr<TImage> image = DecodeLibraryImage(*m_library, origin, px, py);
  if (!image) return std::nullopt;
  std::shared_ptr<const TDIB> colour;
  std::shared_ptr<const TDIB> alpha;
  if (const auto* dib = dynamic_cast<const TDIB*>(image.get())) {
    auto copy = std::make_shared<TDIB>();
    copy->CopyFrom(*dib);
    colour = std::move(copy);
  } else {
    const auto& rgba = dynamic_cast<const TRgbaImage&>(*image);
    // The stored colours as they are, and the alpha plane beside them.
    colour = rgba.StoredColour;
    // RGBA without stored colours is turned into 32-bit colours with the alpha kept.
    if (!colour) colour = RgbaToLibraryImage(rgba, PackBits::ThirtyTwo, true).colour;
    std::shared_ptr<TDIB> plane = NewImageDib(8, rgba.Width(), rgba.Height());
    for (int y = 0; y < rgba.Height(); ++y) {
      uint8_t* row = plane->Row(y);
      // The alpha of each pixel goes into an 8-bit plane beside the colours.
      for (int x = 0; x < rgba.Width(); ++x) row[x] = rgba.At(x, y).alpha;
    }
    alpha = std::move(plane);
  }
  return KeptImage{MakePicture(std::move(colour), std::move(alpha)), QPoint(px, py)};
}

std::shared_ptr<const PendingPicture> LibraryImageModel::MakePicture(std::shared_ptr<const TDIB> colour,
                                                                     std::shared_ptr<const TDIB> alpha) const {
  auto picture = std::make_shared<PendingPicture>();
  picture->colour = std::move(colour);
  picture->alpha = std::move(alpha);
  // A picture below 2×2 gets no image or thumbnail: Image gives nothing for its slot and the cell
  // shows no decoration.
  if (TakesEntry(*picture->colour)) {
    ViewerImage image;
    image.width = picture->colour->Width();
    image.height = picture->colour->Height();
    image.bitCount = picture->colour->BitCount();
    image.alpha = picture->alpha != nullptr;
    image.picture = RgbaToQImage(PictureRgba(*picture->colour, picture->alpha.get()));
    picture->thumbnail = QPixmap::fromImage(ScaledThumbnail(image.picture));
    picture->image = std::move(image);
  }
  return picture;
}

int LibraryImageModel::RowOf(int origin) const {
  // Slots inserted before it move an index's row up; the origins stay in ascending order.
  for (size_t row = static_cast<size_t>(std::max(origin, 0)); row < m_slots.size(); ++row) {
    if (m_slots[row].origin == origin) return static_cast<int>(row);
    if (m_slots[row].origin > origin) break;
  }
  return -1;
}

bool LibraryImageModel::ThumbnailKnown(int row) const {
  if (row < 0 || row >= rowCount()) return false;
  const ImageSlot& slot = m_slots[static_cast<size_t>(row)];
  // Pictures and emptied slots need no decoding, so they count as known without a cache entry.
  return slot.picture || slot.emptied || m_cache.count(slot.origin) != 0;
}

bool LibraryImageModel::ThumbnailDamaged(int row) const {
  if (row < 0 || row >= rowCount()) return false;
  const ImageSlot& slot = m_slots[static_cast<size_t>(row)];
  if (slot.picture || slot.emptied) return false;
  const auto found = m_cache.find(slot.origin);
  return found != m_cache.end() && found->second.damaged;
}

void LibraryImageModel::Request(int origin) const {
  // m_pending holds each origin once until Deliver or eviction from m_wanted removes it, so
  // repeated paints do not queue duplicates.
  if (!m_pending.insert(origin).second) return;
  m_asked.push_back(origin);
  // The indexes of one paint go to the workers together once the paint is over, ahead of
  // those of earlier paints.
  if (m_submitPosted) return;
  m_submitPosted = true;
  auto* self = const_cast<LibraryImageModel*>(this);
  // Queued, so it runs only after the current paint has made all its requests; the cast is needed
  // because data is const.
  QMetaObject::invokeMethod(
      self, [self] { self->SubmitRequests(); }, Qt::QueuedConnection);
}

void LibraryImageModel::SubmitRequests() {
  m_submitPosted = false;
  if (m_workerLibraries.empty()) return;  // the library is closed
  if (m_workers.empty()) {
    // No thread runs: each origin is decoded here, and Decode still posts its result through the
    // queue.
    const std::vector<int> origins = std::exchange(m_asked, {});
    for (int origin : origins) Decode(*m_workerLibraries.front(), origin);
    return;
  }
  // At most the smaller of kMaxWantedRows and the cache size, and at least 1: a cache of 300 gives
  // 300, one of 5000 gives 1024, and 0 gives 1.
  const size_t limit = static_cast<size_t>(std::max(1, std::min(kMaxWantedRows, m_limits.cachedThumbnails)));
  {
    std::lock_guard lock(m_mutex);
    // The newest batch goes in front in its own order; the oldest requests at the back are dropped
    // and leave m_pending, so a later paint can ask for them again.
    m_wanted.insert(m_wanted.begin(), m_asked.begin(), m_asked.end());
    while (m_wanted.size() > limit) {
      m_pending.erase(m_wanted.back());
      m_wanted.pop_back();
    }
  }
  m_asked.clear();
  m_wake.notify_all();
}

void LibraryImageModel::Work(TKovaImages& library) {
  for (;;) {
    int origin = 0;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_wanted.empty(); });
      if (m_stopping) return;
      origin = m_wanted.front();
      m_wanted.pop_front();
    }
    // Decoded outside the lock, so other workers can take origins meanwhile.
    Decode(library, origin);
  }
}

void LibraryImageModel::Decode(TKovaImages& library, int origin) {
  bool present = false;
  bool damaged = false;
  QImage thumbnail;
  try {
    const std::optional<ViewerImage> image = LoadViewerImage(library, origin);
    present = image.has_value();
    if (image) thumbnail = ScaledThumbnail(image->picture);
  } catch (const DamagedEntryError&) {
    // The cell says so; the window shows the error when the image itself is selected.
    damaged = true;
  } catch (...) {
    // Any other failure shows as an index without an image.
    present = false;
  }
  // Delivered on the window's thread; dropped with the model if it is gone by then. The
  // library is not reopened while workers run, so the generation read here is theirs.
  const int generation = m_generation;
  QMetaObject::invokeMethod(
      this,
      [this, generation, origin, thumbnail, present, damaged] {
        Deliver(generation, origin, thumbnail, present, damaged);
      },
      Qt::QueuedConnection);
}

QImage LibraryImageModel::ScaledThumbnail(const QImage& picture) const {
  const int side = m_limits.thumbnailSide;
  // Pictures that fit are returned as they are; with a side of 64, a 200×100 picture becomes
  // 64×32.
  if (picture.width() <= side && picture.height() <= side) return picture;
  return picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void LibraryImageModel::Deliver(int generation, int origin, const QImage& thumbnail, bool present, bool damaged) {
  if (generation != m_generation) return;  // of a library closed since
  m_pending.erase(origin);
  // A second delivery of an origin already cached changes nothing, though it still clears the
  // pending mark.
  if (m_cache.count(origin) != 0) return;
  m_recent.push_front(origin);
  m_cache.emplace(origin, Thumbnail{present ? QPixmap::fromImage(thumbnail) : QPixmap(), damaged, m_recent.begin()});
  // Evicts from the back of m_recent, the least recently used, down to cachedThumbnails, keeping
  // at least 1.
  while (static_cast<int>(m_cache.size()) > std::max(1, m_limits.cachedThumbnails)) {
    m_cache.erase(m_recent.back());
    m_recent.pop_back();
  }
  const int row = RowOf(origin);
  // The origin may no longer have a row after edits; the cache still keeps its thumbnail.
  if (row < 0) return;
  const QModelIndex changed = index(row);
  emit dataChanged(changed, changed, {Qt::DecorationRole, Qt::DisplayRole});
}

}  // namespace orvo::desktop
