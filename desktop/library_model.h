// The images of one library as a list model for the viewer's thumbnail grid. A thumbnail is
// decoded only when the view asks for it, on worker threads with handles of their own, and
// only a bounded number of them is kept, so a library of any size opens at once.
#pragma once

#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QAbstractListModel>
#include <QImage>
#include <QPixmap>

#include "imagelib/image_library.h"
#include "imagelib/rgba_image.h"

namespace orvo::desktop {

// One image of a library as the viewer shows it.
struct ViewerImage {
  int width = 0;
  int height = 0;
  int bitCount = 0;    // of the colours as stored
  bool alpha = false;  // decoded with an alpha plane
  int px = 0;
  int py = 0;
  QImage picture;  // the game's colours, transparent where the game draws nothing
};

// The decoded image at index with its drawing offset. nullptr for an index without an image:
// out of range, undecodable, or the 1 x 1 image of the transparent colour that the libraries
// give for an index without a picture.
std::unique_ptr<TImage> DecodeLibraryImage(TKovaImages& library, int index, int& px, int& py);

// The image at index as the game shows it; nothing for an index without an image.
std::optional<ViewerImage> LoadViewerImage(TKovaImages& library, int index);

// An RGBA image as a QImage of the same pixels.
QImage RgbaToQImage(const TRgbaImage& image);

class LibraryImageModel : public QAbstractListModel {
  Q_OBJECT

 public:
  struct Limits {
    int thumbnailSide = 64;       // thumbnails fit a square of this side, never enlarged
    int cachedThumbnails = 3000;  // decoded thumbnails kept, the least recently shown go first
    int workers = 2;              // decoding threads, each with a handle of its own
  };

  // Takes library, which the window reads from (details, animation, export), and opens the
  // same file read-only once more per worker with password. Throws when it cannot.
  LibraryImageModel(std::unique_ptr<TKovaImages> library, const std::string& password, QObject* parent = nullptr);
  LibraryImageModel(std::unique_ptr<TKovaImages> library, const std::string& password, QObject* parent, Limits limits);
  ~LibraryImageModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // Display: the index, with "损坏" once its entry turned out damaged. Decoration: the thumbnail
  // once it is decoded, none before and none for an index without an image; asking for one that
  // is not there queues its decoding.
  QVariant data(const QModelIndex& index, int role) const override;

  TKovaImages& Library() { return *m_library; }
  // The image at index, decoded now on the calling thread (the window's).
  std::optional<ViewerImage> Image(int index) { return LoadViewerImage(*m_library, index); }

  // Whether the thumbnail of row has been decoded and is kept, with or without an image.
  bool ThumbnailKnown(int row) const;
  int CachedThumbnails() const { return static_cast<int>(m_cache.size()); }
  const Limits& CurrentLimits() const { return m_limits; }

 private:
  struct Thumbnail {
    QPixmap pixmap;        // null for an index without an image
    bool damaged = false;  // the entry lies beyond the file or does not inflate
    std::list<int>::iterator recent;
  };

  void StopWorkers();
  void Request(int row) const;
  void SubmitRequests();
  void Deliver(int row, const QImage& thumbnail, bool present, bool damaged);
  void Work(TKovaImages& library);
  // Makes the thumbnail of row and hands it to the window's thread.
  void Decode(TKovaImages& library, int row);
  QImage MakeThumbnail(TKovaImages& library, int row, bool& present) const;

  std::unique_ptr<TKovaImages> m_library;
  Limits m_limits;
  int m_rows = 0;

  // Thumbnails by row, and the rows from the most recently shown to the least.
  mutable std::unordered_map<int, Thumbnail> m_cache;
  mutable std::list<int> m_recent;

  // Rows asked for since the last hand-over to the workers, in the order asked.
  mutable std::vector<int> m_asked;
  mutable bool m_submitPosted = false;

  // Shared with the workers under m_mutex: rows to decode, those of the latest hand-over
  // first; every row asked for and not yet delivered.
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<int> m_wanted;
  mutable std::unordered_set<int> m_pending;
  bool m_stopping = false;

  std::vector<std::unique_ptr<TKovaImages>> m_workerLibraries;
  std::vector<std::thread> m_workers;
};

}  // namespace orvo::desktop
