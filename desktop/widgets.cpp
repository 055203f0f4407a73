#include "desktop/widgets.h"

#include <algorithm>
#include <utility>

#include <QAbstractScrollArea>
#include <QAction>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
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

constexpr int kFontPixelHeight = 12;
constexpr int kListItemHeight = 12;
// The bytes of the path an item stands for.
constexpr int kPathRole = Qt::UserRole;

class FixedHeightDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), kListItemHeight};
  }
};

// Takes drags that carry file names before the watched widget sees them.
class FileDropFilter : public QObject {
 public:
  FileDropFilter(QObject* parent, DropHandler handler) : QObject(parent), m_handler(std::move(handler)) {}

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
  window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  window.setFixedSize(clientWidth, clientHeight);
  window.setFont(WindowFont());
}

QAction* AddMenuItem(QMenu& menu, const char* name, const QString& caption) {
  QAction* item = menu.addAction(caption);
  item->setObjectName(QString::fromLatin1(name));
  return item;
}

QAction* AddMenuSeparator(QMenu& menu, const char* name) {
  QAction* item = menu.addSeparator();
  item->setObjectName(QString::fromLatin1(name));
  return item;
}

void OnTriggered(QAction* item, QWidget* window, std::function<void()> handler) {
  QObject::connect(item, &QAction::triggered, window,
                   [window, handler = std::move(handler)] { RunCommand(window, handler); });
}

QListWidget* NewPathListBox(QWidget* parent) {
  auto* list = new QListWidget(parent);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setUniformItemSizes(true);
  list->setItemDelegate(new FixedHeightDelegate(list));
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  return list;
}

void AppendPath(QListWidget& list, const std::string& path) {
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
  for (int row = 0; row < list.count(); ++row) {
    const QListWidgetItem* item = list.item(row);
    if (item->isSelected()) paths.push_back(item->data(kPathRole).toByteArray().toStdString());
  }
  return paths;
}

void DeleteSelectedItems(QListWidget& list) {
  for (int row = list.count() - 1; row >= 0; --row) {
    if (list.item(row)->isSelected()) delete list.takeItem(row);
  }
}

void AppendLogLine(QPlainTextEdit& memo, const std::string& utf8Line) {
  memo.appendPlainText(QString::fromUtf8(utf8Line));
}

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
  bar.setValue(std::clamp(position, 0, top));
}

QString GbkText(const std::string& gbk) {
  const auto utf8 = platform::GbkToUtf8(gbk);
  return utf8 ? QString::fromStdString(*utf8) : QString::fromLatin1(gbk.data(), static_cast<int>(gbk.size()));
}

std::string PathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString PathText(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

void AcceptFileDrops(QWidget& window, std::initializer_list<QWidget*> children, DropHandler handler) {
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
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue();
}

JpkPasswordPrompt PromptOn(QWidget* parent, const PasswordPrompt& prompt) {
  return [parent, prompt](const std::string& caption, const std::string& text,
                          const std::string& preset) -> std::optional<std::string> {
    const std::optional<QString> answer =
        prompt(parent, QString::fromStdString(caption), QString::fromStdString(text), QString::fromStdString(preset));
    if (!answer) return std::nullopt;
    return answer->toStdString();
  };
}

QString BrowseForFolder(QWidget* parent, const QString& title) {
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  return QFileDialog::getExistingDirectory(parent, title, desktop, QFileDialog::ShowDirsOnly);
}

}  // namespace orvo::desktop
