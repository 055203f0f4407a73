// The library viewer: a grid of thumbnails over every image index of one library, the
// selected image at its size and magnified where the game draws it, export of the selected
// images as PNG files, and an animation over a range of indexes. A WZL or JPK library is
// edited too: drawing offsets, images replaced, inserted, deleted and appended, with undo and
// redo, until "保存" writes the edits into the library in place.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "desktop/image_canvas.h"
#include "desktop/library_edits.h"
#include "desktop/library_model.h"
#include "desktop/widgets.h"
#include "imagelib/jpk_passwords.h"

class QAction;
class QCloseEvent;
class QComboBox;
class QLabel;
class QListView;
class QMenu;
class QModelIndex;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;
class QUndoStack;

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
  QSpinBox* PxSpin;  // the drawing offset, edited here
  QSpinBox* PySpin;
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

  // The grid's context menu and the edit commands; the undo stack holds one command per edit.
  QMenu* GridMenu;
  QAction* ReplaceAction;
  QAction* InsertAction;
  QAction* DeleteAction;
  QAction* AppendAction;
  QAction* UndoAction;
  QAction* RedoAction;
  QAction* SaveAction;
  QToolButton* UndoButton;
  QToolButton* RedoButton;
  QToolButton* SaveButton;
  // Says, for a library of a read-only kind, how to make it editable.
  QLabel* EditHintLabel;
  QUndoStack* UndoStack;

  // The folder chooser of "导出选中图片"; tests answer it without a dialog.
  desktop::FolderBrowser folderBrowser = &desktop::BrowseForFolder;
  // The chooser of PNG pictures: one for "替换图片…", several for the others.
  using PictureChooser = std::function<QStringList(QWidget* parent, const QString& title, bool several)>;
  PictureChooser pictureChooser = &ChoosePictures;
  static QStringList ChoosePictures(QWidget* parent, const QString& title, bool several);
  // What closing with unsaved edits asks.
  enum class UnsavedAnswer { Save, Discard, Cancel };
  using UnsavedPrompt = std::function<UnsavedAnswer(QWidget* parent, const QString& text)>;
  UnsavedPrompt unsavedPrompt = &AskSaveChanges;
  static UnsavedAnswer AskSaveChanges(QWidget* parent, const QString& text);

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

  // Whether the library is of a kind that is edited (WZL, JPK), and whether it has edits that
  // are not saved.
  bool Editable() const { return m_editable; }
  bool Modified() const;

  // The edit commands, on the grid's current image or its selection.
  void ReplaceActionClick();
  void InsertActionClick();
  void DeleteActionClick();
  void AppendActionClick();
  void SaveActionClick();
  // The edits themselves, each one command. A replaced image keeps its drawing offset, and its
  // bits and alpha plane unless its colours need more; new pictures take the bits pack gives
  // them and the drawing offset (0, 0). Commands with the same non-zero merge key on the same
  // image become one.
  void ReplaceImage(int row, const QString& file);
  void InsertImages(int row, const QStringList& files);
  void DeleteImages(const std::vector<int>& rows);
  void SetOffset(int row, QPoint offset, int mergeKey = 0);

  // Whether the window may close: without unsaved edits, or once the user has saved or
  // discarded them.
  bool CloseQuery();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  QWidget* BuildDetails();
  QWidget* BuildAnimation();
  QWidget* BuildEditing();
  void BuildEditActions();
  void ConnectEditing();
  void ShowGridMenu(const QPoint& at);
  void OffsetSpinChanged();
  void OffsetDragged(QPoint offset);
  void SlotEdited(int row);
  void RowsChanged();
  void UpdateEditControls();
  void UpdateTitle();
  // Takes the library anew after a save (or a save that failed).
  void ReopenLibrary(desktop::LibraryImageModel::Edits edits);
  // The one PNG file a drag carries, or nothing.
  static std::optional<QString> DraggedPicture(const QEvent* event);
  void ShowImage(int index);
  void CurrentChanged(const QModelIndex& current);
  void SelectionChanged();
  void ZoomChanged();
  void FpsChanged();
  std::pair<int, int> AnimationRange() const;
  void SetPlaying(bool playing);

  desktop::LibraryImageModel* m_model;
  int m_shownIndex = -1;
  std::optional<QPoint> m_shownOffset;  // of the image shown, when it has one
  bool m_showingDetails = false;        // the details are being filled, not edited

  std::string m_path;
  std::string m_password;
  QString m_title;
  LibraryTypeCode m_kind = kLibraryWil;
  bool m_editable = false;
  desktop::LibraryBaseline m_baseline;
  // Moves of one drag share a merge key; the next drag takes the next.
  int m_dragKey = 1;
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
