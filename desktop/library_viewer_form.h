// The library viewer: a grid of thumbnails over every image index of one library, the
// selected image at its size and magnified where the game draws it, export of the selected
// images as PNG files, and an animation over a range of indexes. It only reads the library.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "desktop/image_canvas.h"
#include "desktop/library_model.h"
#include "desktop/widgets.h"
#include "imagelib/jpk_passwords.h"

class QComboBox;
class QLabel;
class QListView;
class QModelIndex;
class QPushButton;
class QSpinBox;
class QTimer;

namespace orvo {

class TFormLibraryViewer : public QWidget {
  Q_OBJECT

 public:
  // A viewer over library (opened read-only with password) whose file the user named path.
  TFormLibraryViewer(const std::string& path, std::unique_ptr<TKovaImages> library, const std::string& password,
                     QWidget* owner = nullptr,
                     desktop::LibraryImageModel::Limits limits = desktop::LibraryImageModel::Limits{});
  ~TFormLibraryViewer() override;

  QListView* ThumbnailGrid;
  QLabel* IndexLabel;
  QLabel* SizeLabel;
  QLabel* BitCountLabel;
  QLabel* OffsetLabel;
  desktop::ImageCanvas* ActualSizeView;  // the image at 1:1
  desktop::ImageCanvas* OffsetView;      // magnified, placed by its drawing offset
  QComboBox* ZoomBox;
  QSpinBox* FromSpin;
  QSpinBox* ToSpin;
  QSpinBox* FpsSpin;
  QPushButton* PlayButton;
  QPushButton* StopButton;
  QPushButton* ExportButton;
  QLabel* StatusLabel;
  QTimer* AnimationTimer;

  // The folder chooser of "导出选中图片"; tests answer it without a dialog.
  desktop::FolderBrowser folderBrowser = &desktop::BrowseForFolder;

  desktop::LibraryImageModel& Model() { return *m_model; }
  // The image indexes selected in the grid, in ascending order.
  std::vector<int> SelectedIndexes() const;
  // The index whose image the details show: the current one of the grid, or the frame of a
  // running animation; -1 for none.
  int ShownIndex() const { return m_shownIndex; }
  // Whether every cell the grid shows has its thumbnail decoded.
  bool VisibleThumbnailsDecoded() const;

  void ExportButtonClick();
  void PlayButtonClick();
  void StopButtonClick();
  // One step of the animation, as the timer calls it.
  void AnimationStep();

 private:
  void BuildControls();
  QWidget* BuildDetails();
  QWidget* BuildAnimation();
  void ShowImage(int index);
  void CurrentChanged(const QModelIndex& current);
  void SelectionChanged();
  void ZoomChanged();
  void FpsChanged();
  std::pair<int, int> AnimationRange() const;
  void SetPlaying(bool playing);

  desktop::LibraryImageModel* m_model;
  int m_shownIndex = -1;
};

// Why the library at path, as OpenImageLibrary gave it (nullptr when it gave none), cannot be
// viewed: no library file, its index file missing, its header not recognised, or a JPK header
// that does not decipher under the password. Nothing when it can.
std::optional<QString> LibraryOpenFailure(const std::string& path, const TKovaImages* library);

// A viewer over the library at path. A JPK library takes its password list entry, or asks
// through prompt as an export does. Throws with the reason of LibraryOpenFailure when the
// library cannot be viewed.
std::unique_ptr<TFormLibraryViewer> MakeLibraryViewer(const std::string& path, const JpkPasswords& passwords,
                                                      const desktop::PasswordPrompt& prompt, QWidget* owner = nullptr);

// Opens a viewer for a listed path as a window of owner, which deletes itself when closed.
// Gives nullptr without a window for a path that names no library (maps, sounds).
TFormLibraryViewer* ShowLibraryViewer(QWidget* owner, const std::string& path, const JpkPasswords& passwords,
                                      const desktop::PasswordPrompt& prompt);

}  // namespace orvo
