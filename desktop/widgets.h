// Pieces the desktop windows share: the window frame and font, the list box, the log memo,
// the progress bars, files dropped from the desktop and the two small dialogs.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFont>
#include <QSize>
#include <QString>
#include <QStringList>

#include "imagelib/jpk_passwords.h"

class QAction;
class QFileDialog;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QWidget;

namespace orvo::desktop {

// "宋体" at a height of 12 pixels, with the Chinese fonts of a Linux desktop behind it for
// systems without it.
QFont WindowFont();

// A fixed window of the given client size: single border, system menu, minimise and close
// buttons, no maximise button, the window font.
void MakeFixedWindow(QWidget& window, int clientWidth, int clientHeight);

// A tool window opened at the given client size, which the user may make larger or, down to
// minimum, smaller (and which opens smaller on a screen it does not fit): system menu,
// minimise, maximise and close buttons, the window font.
void MakeToolWindowFrame(QWidget& window, int clientWidth, int clientHeight, QSize minimum);

// A menu item with its designer name and caption, and a separator item.
QAction* AddMenuItem(QMenu& menu, const char* name, const QString& caption);
QAction* AddMenuSeparator(QMenu& menu, const char* name);
// Runs handler through the error box whenever the item is chosen.
void OnTriggered(QAction* item, QWidget* window, std::function<void()> handler);

// A list box with extended multi-selection and items 12 pixels high. Each item shows a path
// and keeps its bytes as the system gave them. While it is empty it shows emptyHint in grey.
QListWidget* NewPathListBox(QWidget* parent, const QString& emptyHint = QString());
void AppendPath(QListWidget& list, const std::string& path);
// The paths of all items, or of the selected ones, in list order.
std::vector<std::string> ListedPaths(const QListWidget& list);
std::vector<std::string> SelectedPaths(const QListWidget& list);
void DeleteSelectedItems(QListWidget& list);
// Calls changed whenever items come or go or the selection changes.
void OnListChanged(QListWidget& list, QObject* context, const std::function<void()>& changed);
// Whether the list has items, and whether any is selected.
bool HasItems(const QListWidget& list);
bool HasSelection(const QListWidget& list);

// The log memo: one line per Log call, a line count that is 0 for an empty memo.
void AppendLogLine(QPlainTextEdit& memo, const std::string& utf8Line);
int LogLineCount(const QPlainTextEdit& memo);

// A progress bar without a text, from 0 to 100 at 0.
QProgressBar* NewProgressBar(QWidget* parent);
// A progress bar from 0 to maximum; a maximum of 0 shows an empty bar.
void SetProgress(QProgressBar& bar, int position, int maximum);

// GBK bytes as the text a widget shows.
QString GbkText(const std::string& gbk);

// A path text of the system (bytes) and the text a widget shows for it.
std::string PathBytes(const QString& path);
QString PathText(const std::string& path);

// Makes the window a target for files dropped from the desktop, anywhere on it: over the
// window itself and over each of the given scrolling children (list boxes, memos), which
// would otherwise take or refuse the drop themselves. handler gets the local file names in
// the drop's order.
using DropHandler = std::function<void(const QStringList& fileNames)>;
void AcceptFileDrops(QWidget& window, std::initializer_list<QWidget*> children, DropHandler handler);

// A modal prompt with a masked entry field preset with preset: the text entered when
// confirmed, nothing when cancelled or closed. Windows hold one as a replaceable member.
using PasswordPrompt = std::function<std::optional<QString>(QWidget* parent, const QString& caption,
                                                            const QString& prompt, const QString& preset)>;
std::optional<QString> AskMaskedText(QWidget* parent, const QString& caption, const QString& prompt,
                                     const QString& preset);

// The prompt as the core asks for a JPK password, answered through prompt over parent.
JpkPasswordPrompt PromptOn(QWidget* parent, const PasswordPrompt& prompt);

// The folder the choosers start in: the user's desktop folder when it exists, else the home
// folder, else the working folder.
QString ChooserStartFolder();

// Qt's own folder chooser (so it speaks the interface's language) with the given title,
// starting in ChooserStartFolder().
std::unique_ptr<QFileDialog> NewFolderDialog(QWidget* parent, const QString& title);
// The folder chooser shown modally: the chosen folder, or an empty text when cancelled.
using FolderBrowser = std::function<QString(QWidget* parent, const QString& title)>;
QString BrowseForFolder(QWidget* parent, const QString& title);

// Qt's own chooser of several existing files, with the given title and name filter (letters
// compared without regard to case, and a second filter for all files), starting in
// ChooserStartFolder().
std::unique_ptr<QFileDialog> NewFilesDialog(QWidget* parent, const QString& title, const QString& nameFilter);
// The files chooser shown modally: the chosen files, none when cancelled.
using FilesChooser = std::function<QStringList(QWidget* parent, const QString& title, const QString& nameFilter)>;
QStringList ChooseFiles(QWidget* parent, const QString& title, const QString& nameFilter);

}  // namespace orvo::desktop
