/*
 * Implements the helpers the desktop windows share, mostly as free functions over plain Qt
 * widgets. Each path list item carries two things: the text shown from PathText, and the path's
 * exact bytes under kPathRole. ListedPaths and SelectedPaths return those stored bytes, so callers
 * get back what AppendPath was given. One FileDropFilter is installed on the window and on each
 * child's viewport, so a drop reaches the handler wherever it lands. The file choosers come from a
 * single Qt non-native dialog builder, and the Browse/Choose wrappers run them modally and return
 * empty results on cancel.
 */
#include "desktop/widgets.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include <QAbstractScrollArea>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QUrl>

#include "desktop/error_box.h"
#include "platform/codepage.h"

namespace orvo::desktop {
namespace {

// Applied with setPixelSize, so this is a height in pixels, not points.
constexpr int kFontPixelHeight = 12;
// Every row gets this height from FixedHeightDelegate, whatever the font gives.
constexpr int kListItemHeight = 12;
// The bytes of the path an item stands for.
constexpr int kPathRole = Qt::UserRole;

// Keeps the width the default delegate computes and replaces only the height. Together with
// uniform item sizes, every row is kListItemHeight high.
class FixedHeightDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), kListItemHeight};
  }
};

// A list box that shows a grey hint while it is empty.
class PathListBox : public QListWidget {
 public:
  PathListBox(QWidget* parent, QString emptyHint) : QListWidget(parent), m_emptyHint(std::move(emptyHint)) {}

 protected:
  // The normal list is painted first, and the hint is drawn over the empty viewport only when the
  // list has no items and a hint was given.
  void paintEvent(QPaintEvent* event) override {
    QListWidget::paintEvent(event);
    if (count() > 0 || m_emptyHint.isEmpty()) return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect(), Qt::AlignCenter, m_emptyHint);
  }

 private:
  QString m_emptyHint;
};

// Takes drags that carry file names before the watched widget sees them.
class FileDropFilter : public QObject {
 public:
  FileDropFilter(QObject* parent, DropHandler handler) : QObject(parent), m_handler(std::move(handler)) {}

  // Only drags that carry at least one local file are taken. Returning true consumes the event, so
  // a child list or memo cannot refuse it. Any other drag falls through to the watched widget's
  // own handling.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!CarriesFiles(drag->mimeData())) break;
        drag->acceptProposedAction();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!CarriesFiles(drop->mimeData())) break;
        drop->acceptProposedAction();
        QStringList names;
        // A drop may mix local files with other URLs. Only the local ones reach the handler, in
        // drop order, and CarriesFiles has already ensured there is at least one.
        for (const QUrl& url : drop->mimeData()->urls()) {
          if (url.isLocalFile()) names << url.toLocalFile();
        }
        m_handler(names);
        return true;
      }
      default: break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  // A null payload, or one with no URLs, counts as carrying no files.
  static bool CarriesFiles(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
  }

  DropHandler m_handler;
};

}  // namespace

QFont WindowFont() {
  QFont font;
  font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Zen Hei"),
                    QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Droid Sans Fallback")});
  font.setPixelSize(kFontPixelHeight);
  return font;
}

void MakeFixedWindow(QWidget& window, int clientWidth, int clientHeight) {
  // Setting a fixed size as well means the user cannot resize the window.
  window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  window.setFixedSize(clientWidth, clientHeight);
  window.setFont(WindowFont());
}

void MakeToolWindowFrame(QWidget& window, int clientWidth, int clientHeight, QSize minimum) {
  window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  window.setMinimumSize(minimum);
  // Uses resize rather than a fixed size, so the user can resize the window down to minimum.
  window.resize(clientWidth, clientHeight);
  window.setFont(WindowFont());
}

QAction* AddMenuItem(QMenu& menu, const char* name, const QString& caption) {
  QAction* item = menu.addAction(caption);
  // Read as Latin-1, so each byte of name becomes one character.
  item->setObjectName(QString::fromLatin1(name));
  return item;
}

QAction* AddMenuSeparator(QMenu& menu, const char* name) {
  QAction* item = menu.addSeparator();
  item->setObjectName(QString::fromLatin1(name));
  return item;
}

void OnTriggered(QAction* item, QWidget* window, std::function<void()> handler) {
  // The window is the connection's context, so the connection ends when the window is destroyed.
  // The handler is moved into the lambda.
  QObject::connect(item, &QAction::triggered, window,
                   [window, handler = std::move(handler)] { RunCommand(window, handler); });
}

QListWidget* NewPathListBox(QWidget* parent, const QString& emptyHint) {
  auto* list = new PathListBox(parent, emptyHint);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setUniformItemSizes(true);
  // The delegate is parented to the list and is deleted with it.
  list->setItemDelegate(new FixedHeightDelegate(list));
  // The list emits customContextMenuRequested instead of showing a menu; the caller supplies the
  // menu.
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  return list;
}

void AppendPath(QListWidget& list, const std::string& path) {
  // The shown text and the stored bytes can differ. For example, on Windows "C:/a/b" is shown as
  // "C:\a\b" but stored unchanged.
  auto* item = new QListWidgetItem(PathText(path));
  item->setData(kPathRole, QByteArray::fromStdString(path));
  list.addItem(item);
}

std::vector<std::string> ListedPaths(const QListWidget& list) {
  std::vector<std::string> paths;
  for (int row = 0; row < list.count(); ++row) {
    paths.push_back(list.item(row)->data(kPathRole).toByteArray().toStdString());
  }
  return paths;
}

std::vector<std::string> SelectedPaths(const QListWidget& list) {
  std::vector<std::string> paths;
  // Scans every row instead of using the selection, so the result follows list order rather than
  // the order the items were selected in.
  for (int row = 0; row < list.count(); ++row) {
    const QListWidgetItem* item = list.item(row);
    if (item->isSelected()) paths.push_back(item->data(kPathRole).toByteArray().toStdString());
  }
  return paths;
}

void DeleteSelectedItems(QListWidget& list) {
  // Walks from the last row so that takeItem does not shift rows not yet visited. With rows 1 and
  // 2 selected, row 2 goes first and row 1 is still row 1.
  for (int row = list.count() - 1; row >= 0; --row) {
    if (list.item(row)->isSelected()) delete list.takeItem(row);
  }
}

void OnListChanged(QListWidget& list, QObject* context, const std::function<void()>& changed) {
  QAbstractItemModel* model = list.model();
  // Insert, remove and reset cover adding items, deleting items and clear(). Selection changes
  // come from the list's own signal.
  QObject::connect(model, &QAbstractItemModel::rowsInserted, context, changed);
  QObject::connect(model, &QAbstractItemModel::rowsRemoved, context, changed);
  QObject::connect(model, &QAbstractItemModel::modelReset, context, changed);
  QObject::connect(&list, &QListWidget::itemSelectionChanged, context, changed);
}

bool HasItems(const QListWidget& list) { return list.count() > 0; }

bool HasSelection(const QListWidget& list) { return list.selectionModel()->hasSelection(); }

void AppendLogLine(QPlainTextEdit& memo, const std::string& utf8Line) {
  memo.appendPlainText(QString::fromUtf8(utf8Line));
}

// An empty document still has one block, so blockCount alone would report 1. Checking isEmpty
// first makes it report 0.
int LogLineCount(const QPlainTextEdit& memo) { return memo.document()->isEmpty() ? 0 : memo.blockCount(); }

QProgressBar* NewProgressBar(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setTextVisible(false);
  bar->setRange(0, 100);
  bar->setValue(0);
  return bar;
}

void SetProgress(QProgressBar& bar, int position, int maximum) {
  // A range of 0 to 0 would make the bar show a busy animation instead of an empty bar.
  const int top = std::max(maximum, 1);
  bar.setRange(0, top);
  // For example, maximum 0 becomes a range of 0 to 1 at 0, which shows an empty bar. Position 150
  // with maximum 100 shows a full bar.
  bar.setValue(std::clamp(position, 0, top));
}

QString GbkText(const std::string& gbk) {
  const auto utf8 = platform::GbkToUtf8(gbk);
  // If the bytes do not convert from GBK, each byte is shown as one Latin-1 character, so the text
  // is never empty for non-empty input.
  return utf8 ? QString::fromStdString(*utf8) : QString::fromLatin1(gbk.data(), static_cast<int>(gbk.size()));
}

#ifdef _WIN32
// Path texts are UTF-8 on Windows, with "\" between folders as the user knows them; Qt's
// choosers and drops give "/".
std::string PathBytes(const QString& path) { return QDir::toNativeSeparators(path).toStdString(); }

// Path bytes here are UTF-8, which fromStdString decodes.
QString PathText(const std::string& path) { return QDir::toNativeSeparators(QString::fromStdString(path)); }
#else
// encodeName and decodeName use Qt's file name encoding, so the bytes are what the file system
// takes.
std::string PathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString PathText(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
#endif

void AcceptFileDrops(QWidget& window, std::initializer_list<QWidget*> children, DropHandler handler) {
  // The filter is parented to the window and outlives every child it watches. One filter serves
  // the window and all the children.
  auto* filter = new FileDropFilter(&window, std::move(handler));
  window.setAcceptDrops(true);
  window.installEventFilter(filter);
  for (QWidget* child : children) {
    QWidget* target = child;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(child)) target = area->viewport();
    // Events of a scrolling child arrive at its viewport.
    target->setAcceptDrops(true);
    target->installEventFilter(filter);
  }
}

std::optional<QString> AskMaskedText(QWidget* parent, const QString& caption, const QString& prompt,
                                     const QString& preset) {
  QInputDialog dialog(parent);
  dialog.setFont(WindowFont());
  dialog.setWindowTitle(caption);
  dialog.setLabelText(prompt);
  dialog.setTextEchoMode(QLineEdit::Password);
  dialog.setTextValue(preset);
  // Cancelling or closing gives nothing. Confirming an empty field gives an empty text, which is
  // not the same as nothing.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue();
}

namespace {

// The core asks for a JPK password with "提示" and a path followed by " 输入JPK密码！"; the
// prompt says them in the interface's language.
QString PromptText(const std::string& text) {
  const std::string_view suffix = " 输入JPK密码！";
  if (text == "提示") return QCoreApplication::translate("orvo::desktop", "提示");
  // The suffix is compared in UTF-8 bytes. For example, "a.jpk 输入JPK密码！" keeps "a.jpk" and appends
  // the translated suffix.
  if (text.ends_with(suffix)) {
    return QString::fromStdString(text.substr(0, text.size() - suffix.size())) +
           QCoreApplication::translate("orvo::desktop", " 输入JPK密码！");
  }
  return QString::fromStdString(text);
}

}  // namespace

// The lambda keeps parent and its own copy of prompt. Texts cross between std::string and QString
// as UTF-8 in both directions.
JpkPasswordPrompt PromptOn(QWidget* parent, const PasswordPrompt& prompt) {
  return [parent, prompt](const std::string& caption, const std::string& text,
                          const std::string& preset) -> std::optional<std::string> {
    const std::optional<QString> answer =
        prompt(parent, PromptText(caption), PromptText(text), QString::fromStdString(preset));
    if (!answer) return std::nullopt;
    return answer->toStdString();
  };
}

QString ChooserStartFolder() {
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  // The desktop location can be reported even when it does not exist, so it is checked before use.
  if (!desktop.isEmpty() && QDir(desktop).exists()) return desktop;
  const QString home = QDir::homePath();
  if (!home.isEmpty() && QDir(home).exists()) return home;
  return QDir::currentPath();
}

namespace {

// A chooser of Qt's own, not the platform's: it takes the interface's language and font.
std::unique_ptr<QFileDialog> NewChooser(QWidget* parent, const QString& title) {
  auto dialog = std::make_unique<QFileDialog>(parent, title, ChooserStartFolder());
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFont(WindowFont());
  return dialog;
}

}  // namespace

std::unique_ptr<QFileDialog> NewFolderDialog(QWidget* parent, const QString& title) {
  auto dialog = NewChooser(parent, title);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  return dialog;
}

QString BrowseForFolder(QWidget* parent, const QString& title) {
  const auto dialog = NewFolderDialog(parent, title);
  // The empty-selection check stops front() from being called on an empty list.
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
  return dialog->selectedFiles().front();
}

std::unique_ptr<QFileDialog> NewFilesDialog(QWidget* parent, const QString& title, const QString& nameFilter) {
  auto dialog = NewChooser(parent, title);
  dialog->setFileMode(QFileDialog::ExistingFiles);
  // The filter passed in comes first and is the one selected. The translated all-files filter
  // follows it.
  dialog->setNameFilters({nameFilter, QCoreApplication::translate("orvo::desktop", "所有文件 (*)")});
  // Libraries copied from Windows often carry upper-case extensions.
  dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
  return dialog;
}

QStringList ChooseFiles(QWidget* parent, const QString& title, const QString& nameFilter) {
  const auto dialog = NewFilesDialog(parent, title, nameFilter);
  if (dialog->exec() != QDialog::Accepted) return {};
  return dialog->selectedFiles();
}

}  // namespace orvo::desktop
