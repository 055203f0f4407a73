#include "desktop/error_box.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>

#include "imagelib/errors.h"
#include "platform/path_text.h"

namespace orvo::desktop {
namespace {

ErrorBox& CurrentErrorBox() {
  static ErrorBox box = &ShowCriticalBox;
  return box;
}

NoticeBox& CurrentNoticeBox() {
  static NoticeBox box = &ShowWarningBox;
  return box;
}

// The phrases the core and the C library put in their error texts, longer ones first, and
// what the interface says instead.
struct Phrase {
  const char* core;
  const char* shown;
};
constexpr Phrase kPhrases[] = {
    {": the conversion target is the source library itself",
     QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "：转换目标就是源资源库本身")},
    {"filesystem error: cannot create directories", QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "无法创建目录")},
    {": cannot read the size", QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "：无法读取大小")},
    {": cannot set the size", QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "：无法设置大小")},
    {": unexpected end of file", QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "：文件意外结束")},
    {": the edit is saved, but compacting the library failed: ",
     QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "：修改已保存，但整理资源库（去掉不再使用的数据）失败：")},
    {": the file is read-only; make it writable to edit the library",
     QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "：文件是只读的，请先允许写入再修改资源库")},
    {": the password does not open this library",
     QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "：密码打不开这个资源库")},
    {": an interrupted edit was finished", QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "：上次中断的修改已完成")},
    {": cannot write here", QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "：无法在此写入")},
    // An edit journal found unfinished and set aside: "<journal> <why>; it was set aside as
    // <name> and the library left as it is".
    {" names an edit of files that are no longer there (the library was changed or restored since)",
     QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", " 记录的修改所针对的文件已不在（资源库在那之后被改动或恢复过）")},
    {" is not a journal of a library of this kind",
     QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", " 不是这种资源库的修改日志")},
    {" is not an edit journal of this system", QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", " 不是本程序的修改日志")},
    {"; it was set aside as ", QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "；已改名为 ")},
    {" and the library left as it is", QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", " 放在一边，资源库保持原样")},
    {": cannot open", QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "：无法打开")},
    {": cannot read", QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "：无法读取")},
    {": cannot write", QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "：无法写入")},
    {": no such file", QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "：文件不存在")},
    {"No such file or directory", QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "文件或目录不存在")},
    {"Permission denied", QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "没有权限")},
    {"Read-only file system", QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "文件系统只读")},
    {"No space left on device", QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "磁盘空间不足")},
    {"Not a directory", QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "不是文件夹")},
    {"Is a directory", QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "是一个文件夹")},
    {"File exists", QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "文件已存在")},
};

QString Translated(const char* text) { return QCoreApplication::translate("orvo::desktop::ErrorBox", text); }

QString Path(const std::string& path) { return QString::fromStdString(platform::PlatformPathText(path)); }

// The details of the error the default box is showing, for its "显示详细信息".
QString& DetailsShown() {
  static QString details;
  return details;
}

// A message box as wide as its title needs (the window manager cuts a title wider than the
// frame), and wide enough that a sentence is not broken into a narrow column; never wider than
// the screen.
void Widen(QMessageBox& box) {
  const QFontMetrics metrics(box.font());
  // The title bar's icon and buttons take about this much beside the title.
  constexpr int kTitleBarButtons = 160;
  int width = std::max(metrics.horizontalAdvance(box.windowTitle()) + kTitleBarButtons, 360);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    width = std::min(width, screen->availableGeometry().width() * 4 / 5);
  }
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                  grid->columnCount());
  }
}

// The sentence of an error the core describes by its kind, in the interface's language.
QString DescribedText(const DescribedError& error) {
  const std::vector<std::string>& arguments = error.Arguments();
  const QString first = arguments.empty() ? QString() : Path(arguments.front());
  switch (error.Kind()) {
    case ErrorKind::FolderBusy:
      return Translated(QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "另一个任务正在写入 %1，请等它结束后再试"))
          .arg(first);
    case ErrorKind::NotPng:
      return Translated(QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "%1：不是PNG文件")).arg(first);
  }
  return ErrorBoxText(QString::fromUtf8(error.what()));
}

}  // namespace

ErrorBox SetErrorBox(ErrorBox box) { return std::exchange(CurrentErrorBox(), std::move(box)); }

QString ErrorBoxText(const QString& errorText) {
  QString text = errorText;
  for (const Phrase& phrase : kPhrases) text.replace(QString::fromUtf8(phrase.core), Translated(phrase.shown));
  return text;
}

void ShowCriticalBox(QWidget* parent, const QString& text) {
  // The details of the error RunCommand is reporting go under "显示详细信息".
  ShowDetailedCriticalBox(parent, text, DetailsShown());
}

QString ErrorTextOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const DescribedError& described) {
    return DescribedText(described);
  } catch (const DamagedEntryError& damaged) {
    if (damaged.File().empty()) return ErrorBoxText(QString::fromUtf8(damaged.what()));
    return Translated(QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "%1：第 %2 张图片已损坏"))
        .arg(Path(damaged.File()))
        .arg(damaged.Index());
  } catch (const std::exception& known) {
    return ErrorBoxText(QString::fromUtf8(known.what()));
  } catch (...) {
    return Translated(QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "未知错误"));
  }
}

QString ErrorDetailsOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const DamagedEntryError& damaged) {
    QStringList lines;
    if (!damaged.File().empty()) {
      lines << Translated(QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "文件：%1")).arg(Path(damaged.File()));
      lines << Translated(QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "图片：%1")).arg(damaged.Index());
    }
    lines << Translated(QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "位置：0x%1"))
                 .arg(QString::number(damaged.Position(), 16).toUpper());
    lines << Translated(QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "原因：%1"))
                 .arg(ErrorBoxText(QString::fromStdString(damaged.Cause())));
    return lines.join('\n');
  } catch (...) {
    return {};
  }
}

void RunCommand(QWidget* parent, const std::function<void()>& command) {
  // Qt must not see an exception leave an event handler, so nothing passes this point.
  QString text;
  QString details;
  try {
    command();
    return;
  } catch (...) {
    text = ErrorTextOf(std::current_exception());
    details = ErrorDetailsOf(std::current_exception());
  }
  const QString before = std::exchange(DetailsShown(), details);
  CurrentErrorBox()(parent, text);
  DetailsShown() = before;
}

void ShowDetailedCriticalBox(QWidget* parent, const QString& text, const QString& details) {
  const QString title = Translated(QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "Orvo微端工具"));
  QMessageBox box(QMessageBox::Critical, title,
                  Translated(QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "操作未能完成。")), QMessageBox::Ok, parent);
  box.setInformativeText(text);
  if (!details.isEmpty()) box.setDetailedText(details);
  // A message box is as wide as its text; the title bar's text and buttons need room too, and
  // a long path reads better on one line.
  const QFontMetrics metrics(box.font());
  constexpr int kTitleBarButtons = 120;
  constexpr int kWidestLine = 640;
  int width = metrics.horizontalAdvance(title) + kTitleBarButtons;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    width = std::max(width, std::min(metrics.horizontalAdvance(line), kWidestLine));
  }
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                  grid->columnCount());
  }
  box.exec();
}

void RunCommandWithDetails(QWidget* parent, const std::function<void()>& command, const ErrorDetails& details) {
  QString text;
  QString facts;
  try {
    command();
    return;
  } catch (...) {
    text = ErrorTextOf(std::current_exception());
    facts = details ? details(std::current_exception()) : QString();
  }
  // The standard box shows the details; a box put in its place (a test's) takes the text.
  const ErrorBox& box = CurrentErrorBox();
  const auto* standard = box.target<void (*)(QWidget*, const QString&)>();
  if (standard != nullptr && *standard == &ShowCriticalBox) {
    ShowDetailedCriticalBox(parent, text, facts);
  } else {
    box(parent, text);
  }
}

NoticeBox SetNoticeBox(NoticeBox box) { return std::exchange(CurrentNoticeBox(), std::move(box)); }

void ShowNotice(QWidget* parent, const QString& text) { CurrentNoticeBox()(parent, text); }

void ShowWarningBox(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Warning, Translated(QT_TRANSLATE_NOOP("orvo::desktop::ErrorBox", "Orvo微端工具")), text,
                  QMessageBox::Ok, parent);
  Widen(box);
  box.exec();
}

}  // namespace orvo::desktop
