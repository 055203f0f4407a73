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
  return dib != nullptr && dib->BitCount() == 8 && dib->Width() == 1 && dib->Height() == 1 && dib->Row(0)[0] == 0;
}

}  // namespace

QImage RgbaToQImage(const TRgbaImage& image) {
  QImage result(image.Width(), image.Height(), QImage::Format_RGBA8888);
  static_assert(sizeof(TRgba) == 4);
  for (int y = 0; y < image.Height(); ++y) {
    std::memcpy(result.scanLine(y), image.Row(y).data(), static_cast<size_t>(image.Width()) * sizeof(TRgba));
  }
  return result;
}

std::unique_ptr<TImage> DecodeLibraryImage(TKovaImages& library, int index, int& px, int& py) {
  std::unique_ptr<TImage> image = library.GetImage(index, px, py);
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
    result.bitCount = rgba->ColourBitCount;
    result.alpha = true;
  }
  result.px = px;
  result.py = py;
  result.picture = RgbaToQImage(ImageToRgba(*image));
  return result;
}

LibraryImageModel::LibraryImageModel(std::unique_ptr<TKovaImages> library, const std::string& password, QObject* parent)
    : LibraryImageModel(std::move(library), password, parent, Limits{}) {}

LibraryImageModel::LibraryImageModel(std::unique_ptr<TKovaImages> library, const std::string& password, QObject* parent,
                                     Limits limits)
    : QAbstractListModel(parent), m_library(std::move(library)), m_limits(limits) {
  m_rows = std::max(m_library->ImageCount, 0);
  const int workers = std::max(1, m_limits.workers);
  for (int i = 0; i < workers; ++i) {
    auto handle = OpenImageLibrary(m_library->FileName, password, true, FileAccess::ReadOnly);
    if (!handle) throw std::runtime_error(m_library->FileName + ": cannot be opened again for reading");
    m_workerLibraries.push_back(std::move(handle));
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

LibraryImageModel::~LibraryImageModel() { StopWorkers(); }

void LibraryImageModel::StopWorkers() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_wanted.clear();
  }
  m_wake.notify_all();
  for (std::thread& worker : m_workers) worker.join();
}

int LibraryImageModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

QVariant LibraryImageModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= m_rows) return {};
  const int row = index.row();
  switch (role) {
    case Qt::DisplayRole: {
      const auto found = m_cache.find(row);
      if (found != m_cache.end() && found->second.damaged) return QStringLiteral("%1 损坏").arg(row);
      return QString::number(row);
    }
    case Qt::DecorationRole: {
      const auto found = m_cache.find(row);
      if (found == m_cache.end()) {
        Request(row);
        return {};
      }
      m_recent.splice(m_recent.begin(), m_recent, found->second.recent);
      if (found->second.pixmap.isNull()) return {};
      return found->second.pixmap;
    }
    default: return {};
  }
}

bool LibraryImageModel::ThumbnailKnown(int row) const { return m_cache.count(row) != 0; }

void LibraryImageModel::Request(int row) const {
  if (!m_pending.insert(row).second) return;
  m_asked.push_back(row);
  // The rows of one paint go to the workers together once the paint is over, ahead of
  // those of earlier paints.
  if (m_submitPosted) return;
  m_submitPosted = true;
  auto* self = const_cast<LibraryImageModel*>(this);
  QMetaObject::invokeMethod(
      self, [self] { self->SubmitRequests(); }, Qt::QueuedConnection);
}

void LibraryImageModel::SubmitRequests() {
  m_submitPosted = false;
  if (m_workers.empty()) {
    const std::vector<int> rows = std::exchange(m_asked, {});
    for (int row : rows) Decode(*m_workerLibraries.front(), row);
    return;
  }
  const size_t limit = static_cast<size_t>(std::max(1, std::min(kMaxWantedRows, m_limits.cachedThumbnails)));
  {
    std::lock_guard lock(m_mutex);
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
    int row = 0;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_wanted.empty(); });
      if (m_stopping) return;
      row = m_wanted.front();
      m_wanted.pop_front();
    }
    Decode(library, row);
  }
}

void LibraryImageModel::Decode(TKovaImages& library, int row) {
  bool present = false;
  bool damaged = false;
  QImage thumbnail;
  try {
    thumbnail = MakeThumbnail(library, row, present);
  } catch (const DamagedEntryError&) {
    // The cell says so; the window shows the error when the image itself is selected.
    damaged = true;
  } catch (...) {
    present = false;
  }
  // Delivered on the window's thread; dropped with the model if it is gone by then.
  QMetaObject::invokeMethod(
      this, [this, row, thumbnail, present, damaged] { Deliver(row, thumbnail, present, damaged); },
      Qt::QueuedConnection);
}

QImage LibraryImageModel::MakeThumbnail(TKovaImages& library, int row, bool& present) const {
  const std::optional<ViewerImage> image = LoadViewerImage(library, row);
  present = image.has_value();
  if (!image) return {};
  const int side = m_limits.thumbnailSide;
  if (image->width <= side && image->height <= side) return image->picture;
  return image->picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void LibraryImageModel::Deliver(int row, const QImage& thumbnail, bool present, bool damaged) {
  m_pending.erase(row);
  if (m_cache.count(row) != 0) return;
  m_recent.push_front(row);
  m_cache.emplace(row, Thumbnail{present ? QPixmap::fromImage(thumbnail) : QPixmap(), damaged, m_recent.begin()});
  while (static_cast<int>(m_cache.size()) > std::max(1, m_limits.cachedThumbnails)) {
    m_cache.erase(m_recent.back());
    m_recent.pop_back();
  }
  const QModelIndex changed = index(row);
  emit dataChanged(changed, changed, {Qt::DecorationRole, Qt::DisplayRole});
}

}  // namespace orvo::desktop
