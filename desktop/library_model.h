// The images of one library as a list model for the viewer's thumbnail grid. A thumbnail is
// decoded only when the view asks for it, on worker threads with handles of their own, and
// only a bounded number of them is kept, so a library of any size opens at once. The model
// also holds the viewer's edits that are not saved yet, and shows the library as edited.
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
#include <utility>
#include <vector>

#include <QAbstractListModel>
#include <QImage>
#include <QPixmap>
#include <QPoint>

#include "imagelib/image_library.h"
#include "imagelib/rgba_image.h"
#include "images/colour_rules.h"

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

// A picture that an edit put in a slot, in the form the library will store it.
struct PendingPicture {
  std::shared_ptr<const TDIB> colour;
  std::shared_ptr<const TDIB> alpha;  // a JPK alpha plane, or none
  // The picture as the viewer shows it, at the drawing offset (0, 0); nothing for a picture
  // narrower or lower than 2 pixels, which takes no entry.
  std::optional<ViewerImage> image;
  QPixmap thumbnail;
};

// One image index as edited. Slots that come from the library keep their index on disk in
// origin, in ascending order however many slots are inserted between them; after a save that
// removed indexes (an insert undone past the save) some origins are missing.
struct ImageSlot {
  int64_t id = 0;                                 // the row through every edit and save; new for an inserted row
  int origin = -1;                                // the index on disk; -1 for a slot inserted or appended since
  bool emptied = false;                           // deleted: the slot stays, without an image
  std::shared_ptr<const PendingPicture> picture;  // a new picture; every inserted slot has one
  std::optional<QPoint> offset;                   // the drawing offset an edit gave the image
  bool Edited() const { return origin < 0 || emptied || picture != nullptr || offset.has_value(); }
  friend bool operator==(const ImageSlot&, const ImageSlot&) = default;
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
  // same file read-only once more per worker with password. Throws when it cannot. The rows
  // are the library's images until edits change them.
  LibraryImageModel(std::unique_ptr<TKovaImages> library, const std::string& password, QObject* parent = nullptr);
  LibraryImageModel(std::unique_ptr<TKovaImages> library, const std::string& password, QObject* parent, Limits limits);
  ~LibraryImageModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // Display: the index, with "损坏" once its entry turned out damaged and "*" while it has an
  // unsaved edit. Decoration: the thumbnail once it is decoded, none before and none for an
  // index without an image; asking for one that is not there queues its decoding.
  QVariant data(const QModelIndex& index, int role) const override;

  // The library as opened; none between CloseLibrary and ReopenLibrary.
  TKovaImages& Library() { return *m_library; }
  // The image at index as edited, decoded now on the calling thread (the window's).
  std::optional<ViewerImage> Image(int index);

  // The colours of the image at index as edited, as an export writes them; nothing for an
  // index without an image.
  std::optional<TRgbaImage> Colours(int index);
  // The drawing offset the image of row has in the library on disk; nothing for a row whose
  // image an edit brought, or without an image.
  std::optional<QPoint> OffsetOnDisk(int row);

  // The edits. Each change of a slot reports its row through SlotEdited.
  const ImageSlot& Slot(int row) const { return m_slots[static_cast<size_t>(row)]; }
  const std::vector<ImageSlot>& Slots() const { return m_slots; }
  void SetSlot(int row, const ImageSlot& slot);
  void InsertSlot(int row, const ImageSlot& slot);
  void RemoveSlot(int row);
  // A picture for a slot, with what the grid and the details show of it.
  std::shared_ptr<const PendingPicture> NewPicture(PackedImage packed) const;
  // The identity of a row an edit inserts.
  int64_t NewRowId() { return m_nextRowId++; }

  // The image of an index on disk as a picture of its own, at its drawing offset: what the
  // edits keep of it once the library no longer holds it. Nothing for an index without an
  // image; DamagedEntryError for a damaged entry.
  struct KeptImage {
    std::shared_ptr<const PendingPicture> picture;
    QPoint offset;
  };
  std::optional<KeptImage> KeepImageOnDisk(int origin);

  // Closes the library and the workers' handles, so that its files may be replaced; the
  // edits stay. Until ReopenLibrary the rows show no images.
  void CloseLibrary();
  // Takes the same library, opened anew, after CloseLibrary. Its edits were saved and are
  // dropped, each row keeping its identity, or were not and stay.
  enum class Edits { Saved, Kept };
  void ReopenLibrary(std::unique_ptr<TKovaImages> library, Edits edits);

  // Whether the thumbnail of row has been decoded and is kept, with or without an image.
  bool ThumbnailKnown(int row) const;
  // Whether decoding the thumbnail of row found its entry damaged.
  bool ThumbnailDamaged(int row) const;
  int CachedThumbnails() const { return static_cast<int>(m_cache.size()); }
  const Limits& CurrentLimits() const { return m_limits; }

 signals:
  void SlotEdited(int row);

 private:
  struct Thumbnail {
    QPixmap pixmap;        // null for an index without an image
    bool damaged = false;  // the entry lies beyond the file or does not inflate
    std::list<int>::iterator recent;
  };

  void StartWorkers();
  void StopWorkers();
  void Request(int origin) const;
  void SubmitRequests();
  void Deliver(int generation, int origin, const QImage& thumbnail, bool present, bool damaged);
  void Work(TKovaImages& library);
  // Makes the thumbnail of an index on disk and hands it to the window's thread.
  void Decode(TKovaImages& library, int origin);
  QImage ScaledThumbnail(const QImage& picture) const;
  // The row that shows the image of an index on disk; -1 for none.
  int RowOf(int origin) const;
  // Every row shows the library's image of its number, unedited; rows kept keep their
  // identities.
  void ResetSlots();
  std::shared_ptr<const PendingPicture> MakePicture(std::shared_ptr<const TDIB> colour,
                                                    std::shared_ptr<const TDIB> alpha) const;
  // The image of an index on disk, at the offset it has there.
  std::optional<ViewerImage> ImageOnDisk(int origin);

  std::unique_ptr<TKovaImages> m_library;
  std::string m_password;
  Limits m_limits;
  std::vector<ImageSlot> m_slots;
  int64_t m_nextRowId = 1;
  // Counts the libraries opened: thumbnails decoded from an earlier one are dropped.
  int m_generation = 0;
  // The image of the index on disk decoded last: a drag moves the same image again and again.
  std::optional<std::pair<int, std::optional<ViewerImage>>> m_lastDecoded;

  // Thumbnails by index on disk, and those indexes from the most recently shown to the least.
  mutable std::unordered_map<int, Thumbnail> m_cache;
  mutable std::list<int> m_recent;

  // Indexes asked for since the last hand-over to the workers, in the order asked.
  mutable std::vector<int> m_asked;
  mutable bool m_submitPosted = false;

  // Shared with the workers under m_mutex: indexes to decode, those of the latest hand-over
  // first; every index asked for and not yet delivered.
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<int> m_wanted;
  mutable std::unordered_set<int> m_pending;
  bool m_stopping = false;

  std::vector<std::unique_ptr<TKovaImages>> m_workerLibraries;
  std::vector<std::thread> m_workers;
};

}  // namespace orvo::desktop
