#include "desktop/log_lines.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace orvo::desktop {
namespace {

// A line of a driver: what it starts and ends with around its one name (a path), and the
// sentence the interface shows with %1 for that name.
struct LinePattern {
  const char* start;
  const char* end;
  const char* shown;
};

constexpr LinePattern kPatterns[] = {
    {"------------------转换资源完毕------------------", "",
     QT_TRANSLATE_NOOP("orvo::desktop::LogLines", "------------------转换资源完毕------------------")},
    {"------------------资源导出完毕------------------", "",
     QT_TRANSLATE_NOOP("orvo::desktop::LogLines", "------------------资源导出完毕------------------")},
    {"---------------------已停止---------------------", "",
     QT_TRANSLATE_NOOP("orvo::desktop::LogLines", "---------------------已停止---------------------")},
    {"正在转换资源 ", "", QT_TRANSLATE_NOOP("orvo::desktop::LogLines", "正在转换资源 %1")},
    {"转换资源 ", " ok", QT_TRANSLATE_NOOP("orvo::desktop::LogLines", "转换资源 %1 ok")},
    {"资源异常读取失败 ", "", QT_TRANSLATE_NOOP("orvo::desktop::LogLines", "资源异常读取失败 %1")},
    {"正在导出资源 ", "", QT_TRANSLATE_NOOP("orvo::desktop::LogLines", "正在导出资源 %1")},
    {"导出资源 ", " ok.", QT_TRANSLATE_NOOP("orvo::desktop::LogLines", "导出资源 %1 ok.")},
    {"", " 密码错误或资源文件异常！", QT_TRANSLATE_NOOP("orvo::desktop::LogLines", "%1 密码错误或资源文件异常！")},
};

QString Translated(const char* text) { return QCoreApplication::translate("orvo::desktop::LogLines", text); }

}  // namespace

QString LogLineInLanguage(const std::string& line) {
  const QString text = QString::fromStdString(line);
  for (const LinePattern& pattern : kPatterns) {
    const QString start = QString::fromUtf8(pattern.start);
    const QString end = QString::fromUtf8(pattern.end);
    if (!text.startsWith(start) || !text.endsWith(end) || text.size() < start.size() + end.size()) continue;
    const QString shown = Translated(pattern.shown);
    // Without a translation the line stays as the driver wrote it.
    if (shown == QString::fromUtf8(pattern.shown)) return text;
    if (!shown.contains(QStringLiteral("%1"))) return shown;
    return shown.arg(text.mid(start.size(), text.size() - start.size() - end.size()));
  }
  // "<folder> 中有 3 个 WIL/WIS 资源未导出…": the generator's word on libraries it does not take.
  static const QRegularExpression leftOut(
      QStringLiteral("^(.*) 中有 (\\d+) 个 WIL/WIS 资源未导出（只导出 WZL 和 JPK）：请先用“资源格式转换”或 orvo "
                     "convert --to wzl 转换为 WZL 后再导出$"));
  const QRegularExpressionMatch match = leftOut.match(text);
  if (match.hasMatch()) {
    const char* source = QT_TRANSLATE_NOOP(
        "orvo::desktop::LogLines",
        "%1 中有 %2 个 WIL/WIS 资源未导出（只导出 WZL 和 JPK）：请先用“资源格式转换”或 orvo convert --to wzl 转换为 "
        "WZL 后再导出");
    const QString shown = Translated(source);
    if (shown != QString::fromUtf8(source)) return shown.arg(match.captured(1), match.captured(2));
  }
  // The generator's counts of the files of a run against the last export.
  static const QRegularExpression counts(
      QStringLiteral("^导出更新：新增 (\\d+) 个文件，修改 (\\d+) 个，删除 (\\d+) 个，未变 (\\d+) 个$"));
  const QRegularExpressionMatch counted = counts.match(text);
  if (counted.hasMatch()) {
    const char* source =
        QT_TRANSLATE_NOOP("orvo::desktop::LogLines", "导出更新：新增 %1 个文件，修改 %2 个，删除 %3 个，未变 %4 个");
    const QString shown = Translated(source);
    if (shown != QString::fromUtf8(source)) {
      return shown.arg(counted.captured(1), counted.captured(2), counted.captured(3), counted.captured(4));
    }
  }
  return text;
}

}  // namespace orvo::desktop
