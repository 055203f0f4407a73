// The edits of the library a viewer shows: images replaced, inserted, deleted and appended,
// drawing offsets, each one command on an undo stack, and the save path that writes them into
// the library in place or into a copy elsewhere. A save is a point in the history: undo and redo
// go on across it, and the library counts as modified whenever the history is elsewhere.
#pragma once

#include <string>
#include <vector>

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include "desktop/library_edits.h"
#include "desktop/library_model.h"

class QUndoStack;
class QWidget;

namespace orvo::desktop {

class ViewerEditor : public QObject {
  Q_OBJECT

 public:
  // The edits of the library at path (opened with password) that model shows. Notices go to
  // window.
  ViewerEditor(LibraryImageModel& model, const std::string& path, const std::string& password, QWidget* window);
  ~ViewerEditor() override;

  // Whether the library is of a kind that is edited (WZL, JPK).
  bool Editable() const { return m_editable; }
  LibraryTypeCode Kind() const { return m_kind; }
  // Whether the library on disk differs from what the viewer shows.
  bool Modified() const;
  // The library's file: another one after a save as.
  const std::string& Path() const { return m_path; }

  QUndoStack* UndoStack;

  // The edits, each one command. Each gives what the status line says of it. A replaced image
  // keeps its drawing offset, and its bits and alpha plane unless its colours need more; new
  // pictures take the bits pack gives them and the drawing offset (0, 0). A picture whose
  // colours the library cannot hold as they are is stored with the nearest ones, and a notice
  // says so. Throws for a picture that cannot be stored (no PNG, too small or too large).
  QString ReplaceImage(int row, const QString& file);
  QString InsertImages(int row, const QStringList& files);
  // Empties the slots of the rows that have an image (a damaged entry among them); nothing for
  // none.
  QString DeleteImages(const std::vector<int>& rows);
  // Commands with the same non-zero merge key on the same image become one (a drag).
  QString SetOffset(int row, QPoint offset, int mergeKey = 0);

  // Undoes or redoes one command: what it was. Nothing when there is none.
  QString Undo();
  QString Redo();

  // Writes the edits into the library, all or none, and shows the library as saved; the
  // history stays. Throws when they cannot be written, keeping them.
  QString Save();
  // Writes the library with its edits into a new library at target of the same kind, the
  // library itself left as it is, and goes on with the copy. A target that is the library's
  // own file saves in place.
  QString SaveAs(const std::string& target);

 signals:
  // The library's file is another one (a save as).
  void PathChanged();

 private:
  // Keeps what the history needs of the library before a save replaces it.
  SavedSlots PrepareSave(const std::vector<ImageSlot>& saved);
  // Makes the history edits of the library saved.
  void FinishSave(const SavedSlots& saved);
  // Takes the library at path anew (after a save, or a save that failed).
  void ReopenLibrary(const std::string& path, LibraryImageModel::Edits edits);
  // Shows a notice naming the pictures whose colours were rounded.
  // Tells the user what a save met beyond the save itself (LibraryEdit::Warnings()).
  void NoticeWarnings(const std::vector<std::string>& warnings);
  void NoticeRounded(const QStringList& files);

  LibraryImageModel& m_model;
  std::string m_path;
  std::string m_password;
  QWidget* m_window;
  LibraryTypeCode m_kind = kLibraryWil;
  bool m_editable = false;
  LibraryBaseline m_baseline;
};

}  // namespace orvo::desktop
