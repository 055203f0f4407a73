// The library viewer: a grid of thumbnails over every image index of one library, the
// selected image at its size and magnified where the game draws it (image_panels.h), export of
// the selected images as PNG files with their placements (image_export.h), and an animation
// over a range of indexes (animation_controls.h). A WZL or JPK library is edited too
// (viewer_editor.h): drawing offsets, images replaced, inserted, deleted and appended, with
// undo and redo across saves, until "保存" writes the edits into the library in place or
// "另存为…" into a copy. The window connects these parts and remembers its zoom, frame rate and
// size (viewer_settings.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "desktop/animation_controls.h"
#include "desktop/image_canvas.h"
#include "desktop/image_panels.h"
#include "desktop/library_model.h"
#include "desktop/viewer_editor.h"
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
class QSplitter;
class QSpinBox;
class QTimer;
class QToolButton;
class QUndoStack;

namespace orvo {

namespace desktop {

// Converts the WIL or WIS library at source into a WZL library at target as the conversion
// tool converts one, telling progress the images done out of the count. The program sets it;
// the viewer offers "转换为WZL…" for a library it only reads when one is set.
using LibraryConverter = std::function<void(const std::string& source, const std::string& target,
                                            const std::function<void(int done, int count)>& progress)>;
void SetLibraryConverter(LibraryConverter converter);
const LibraryConverter& CurrentLibraryConverter();

// The size of a window that would be wanted at its size, on a screen whose free area is
// available, with a frame of frame around it: no larger than the area, never below minimum.
QSize FittedWindowSize(QSize wanted, QSize minimum, QRect available, QSize frame);

}  // namespace desktop

class TFormLibraryViewer : public QWidget {
  Q_OBJECT

 public:
  // A viewer over library (opened read-only with password) whose file the user named path.
  TFormLibraryViewer(const std::string& path, std::unique_ptr<TKovaImages> library, const std::string& password,
                     QWidget* owner = nullptr,
                     desktop::LibraryImageModel::Limits limits = desktop::LibraryImageModel::Limits{});
  ~TFormLibraryViewer() override;

  // The size the window opens at where the screen has room for it.
  static constexpr int kWindowWidth = 1120;
  static constexpr int kWindowHeight = 720;

  QListView* ThumbnailGrid;
  desktop::ImagePanels* Panels;
  desktop::AnimationControls* Animation;
  QSplitter* ColumnSplitter;  // between the grid and the rest

  // The parts of the panels and of the animation, as the tests and pictures reach them.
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
  QTimer* AnimationTimer;

  QPushButton* ExportButton;
  QLabel* StatusLabel;

  // The grid's context menu and the edit commands; the undo stack holds one command per edit.
  QMenu* GridMenu;
  QAction* ReplaceAction;
  QAction* InsertAction;
  QAction* DeleteAction;
  QAction* AppendAction;
  QAction* UndoAction;
  QAction* RedoAction;
  QAction* SaveAction;
  QAction* SaveAsAction;
  QToolButton* UndoButton;
  QToolButton* RedoButton;
  QToolButton* SaveButton;
  QToolButton* SaveAsButton;
  // Says, for a library of a read-only kind, how to make it editable, and offers to convert it.
  QLabel* EditHintLabel;
  QPushButton* ConvertButton;
  QUndoStack* UndoStack;

  // The folder chooser of "导出选中图片"; tests answer it without a dialog.
  desktop::FolderBrowser folderBrowser = &desktop::BrowseForFolder;
  // The chooser of PNG pictures: one for "替换图片…", several for the others.
  using PictureChooser = std::function<QStringList(QWidget* parent, const QString& title, bool several)>;
  PictureChooser pictureChooser = &ChoosePictures;
  static QStringList ChoosePictures(QWidget* parent, const QString& title, bool several);
  // The chooser of a library file to write, of kind, proposing proposed: "另存为…" and
  // "转换为WZL…". An empty text when cancelled.
  using LibraryFileChooser =
      std::function<QString(QWidget* parent, const QString& title, const QString& proposed, LibraryTypeCode kind)>;
  LibraryFileChooser libraryFileChooser = &ChooseLibraryFile;
  static QString ChooseLibraryFile(QWidget* parent, const QString& title, const QString& proposed,
                                   LibraryTypeCode kind);
  // What closing with unsaved edits asks.
  enum class UnsavedAnswer { Save, Discard, Cancel };
  using UnsavedPrompt = std::function<UnsavedAnswer(QWidget* parent, const QString& text)>;
  UnsavedPrompt unsavedPrompt = &AskSaveChanges;
  static UnsavedAnswer AskSaveChanges(QWidget* parent, const QString& text);

  desktop::LibraryImageModel& Model() { return *m_model; }
  desktop::ViewerEditor& Editor() { return *m_editor; }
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
  // "转换为WZL…" of a library of a read-only kind: the WZL library opens in a viewer of its own
  // and this one closes.
  void ConvertButtonClick();

  // Whether the library is of a kind that is edited (WZL, JPK), and whether it has edits that
  // are not saved.
  bool Editable() const { return m_editor->Editable(); }
  bool Modified() const { return m_editor->Modified(); }

  // The edit commands, on the grid's current image or its selection.
  void ReplaceActionClick();
  void InsertActionClick();
  void DeleteActionClick();
  void AppendActionClick();
  void UndoActionClick();
  void RedoActionClick();
  void SaveActionClick();
  void SaveAsActionClick();
  // The edits themselves, each one command (viewer_editor.h); the status line says what each did.
  void ReplaceImage(int row, const QString& file);
  void InsertImages(int row, const QStringList& files);
  void DeleteImages(const std::vector<int>& rows);
  void SetOffset(int row, QPoint offset, int mergeKey = 0);

  // Whether the window may close: without unsaved edits, or once the user has saved or
  // discarded them.
  bool CloseQuery();

  // Brings the window within available, the free area of its screen: no larger, and moved
  // into it when shown. Each opening does it on the screen the window opens on.
  void FitInto(const QRect& available);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildGrid();
  QWidget* BuildEditing();
  void BuildEditActions();
  void BuildLayout();
  void ConnectParts();
  void SetTabOrder();
  void RestoreSettings();
  void StoreSettings() const;
  void FitToScreen();
  void ShowGridMenu(const QPoint& at);
  void OffsetDragged(QPoint offset);
  void SlotEdited(int row);
  void RowsChanged();
  void UpdateEditControls();
  void UpdateTitle();
  void SetStatus(const QString& text);
  // Runs a save (in place or as a copy), keeping the grid's current image.
  void RunSave(const std::function<QString()>& save);
  // The one PNG file a drag carries, or nothing.
  static std::optional<QString> DraggedPicture(const QEvent* event);
  void ShowImage(int index);
  void CurrentChanged(const QModelIndex& current);
  void SelectionChanged();
  void SetPlaying(bool playing);

  desktop::LibraryImageModel* m_model;
  desktop::ViewerEditor* m_editor;
  int m_shownIndex = -1;
  std::string m_password;
  bool m_fitted = false;  // the window was brought within the screen since it opened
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
