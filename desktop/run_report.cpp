#include "desktop/run_report.h"

#include <QStringList>

#include "desktop/run_progress.h"

namespace orvo::desktop {
namespace {

// The notice names at most this many warnings; the log holds them all.
constexpr size_t kWarningsNamed = 10;

}  // namespace

QString RunReport::StoppedLine(const platform::RunOutcome& outcome, int items) {
  const QString item = QString::fromStdString(outcome.stoppedIn);
  if (outcome.stoppedIn.empty()) return RunProgress::StoppedFileText(outcome.itemsDone, items);
  // A stop asked for at a JPK library's password prompt ends the run before it opens.
  if (outcome.imagesInItem < 0) return tr("已停止于 %1：资源库尚未打开").arg(item);
  return tr("已停止于 %1：已完成 %2 / %3 张图片")
      .arg(item, RunProgress::Grouped(outcome.imagesDone), RunProgress::Grouped(outcome.imagesInItem));
}

QString RunReport::FailedLine(const QString& errorText) { return tr("出错：%1").arg(errorText); }

QString RunReport::Notice(const platform::RunOutcome& outcome, const std::vector<std::string>& warnings) {
  QStringList counts;
  if (outcome.refusedPasswords > 0) {
    counts << tr("%1 个JPK资源库的密码不正确，没有读出任何图片。").arg(outcome.refusedPasswords);
  }
  if (outcome.damagedImages > 0) counts << tr("%1 张损坏的图片以空位保留。").arg(outcome.damagedImages);
  // The drivers warn once per refused library and per damaged image, and about damaged
  // libraries (a header that names more images than the index holds).
  const long long others = static_cast<long long>(warnings.size()) - outcome.refusedPasswords - outcome.damagedImages;
  if (others > 0) counts << tr("另有 %1 条警告。").arg(others);
  if (counts.isEmpty()) return {};
  QString text = tr("运行中有资源没有完整处理：") + QLatin1Char('\n') + counts.join(QLatin1Char('\n'));
  if (warnings.empty()) return text;
  text += QStringLiteral("\n\n");
  for (size_t i = 0; i < warnings.size() && i < kWarningsNamed; ++i) {
    text += QString::fromStdString(warnings[i]) + QLatin1Char('\n');
  }
  if (warnings.size() > kWarningsNamed) {
    text += tr("……另有 %1 条，见日志").arg(static_cast<long long>(warnings.size() - kWarningsNamed));
  }
  return text.trimmed();
}

}  // namespace orvo::desktop
