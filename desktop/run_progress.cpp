#include "desktop/run_progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QLocale>
#include <QProgressBar>

#include "desktop/widgets.h"
#include "platform/path_text.h"

namespace orvo::desktop {
namespace {

// The image bar's text changes at most this often in between, so a fast library does not
// spend its time on painting.
constexpr double kTextInterval = 0.25;

// "0:12", "12:05", "1:02:03".
QString Duration(long long seconds) {
  const long long hours = seconds / 3600;
  const long long minutes = seconds / 60 % 60;
  const QString rest = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
  if (hours == 0) return QStringLiteral("%1:%2").arg(minutes).arg(rest);
  return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(rest);
}

// A bar's format replaces %p, %v and %m; a file name keeps its own.
QString Literal(QString text) { return text.replace(QLatin1Char('%'), QStringLiteral("%\u2060")); }

}  // namespace

void RunProgress::Attach(QProgressBar* fileBar, QProgressBar* imageBar, std::string itemLinePrefix,
                         ShareDisplay showShare) {
  m_fileBar = fileBar;
  m_imageBar = imageBar;
  m_itemLinePrefix = std::move(itemLinePrefix);
  m_showShare = std::move(showShare);
  for (QProgressBar* bar : {m_fileBar, m_imageBar}) {
    bar->setTextVisible(true);
    bar->setAlignment(Qt::AlignCenter);
    bar->setFormat(QString());
  }
}

void RunProgress::Begin(const std::vector<std::string>& paths) {
  m_paths = paths;
  m_nextItem = 0;
  m_name.clear();
  m_imagesOfItem = false;
  m_filePosition = m_fileMaximum = m_imagePosition = m_imageMaximum = 0;
  m_imageBar->setFormat(QString());
  m_fileBar->setFormat(QString());
}

void RunProgress::NoteLogLine(const std::string& line) {
  if (m_itemLinePrefix.empty() || line.rfind(m_itemLinePrefix, 0) != 0) return;
  const std::string_view rest = std::string_view(line).substr(m_itemLinePrefix.size());
  // The longest path that the line goes on with, from the item after the last one on.
  size_t found = m_paths.size();
  for (size_t i = m_nextItem; i < m_paths.size(); ++i) {
    if (rest.starts_with(m_paths[i]) && (found == m_paths.size() || m_paths[i].size() > m_paths[found].size())) {
      found = i;
    }
  }
  if (found == m_paths.size()) return;
  m_nextItem = found + 1;
  // The image bar keeps its text until the item reports images: maps and sounds have none.
  m_name = PathText(platform::FileNameOfPath(m_paths[found]));
  m_imagesOfItem = false;
  m_fileBar->setFormat(FileText(static_cast<int>(found) + 1, static_cast<int>(m_paths.size())));
}

void RunProgress::SetFileProgress(int position, int maximum) {
  // An item counted as done has done all its images, whether or not the run reported the
  // last one (the export reports each image's index, the last one count - 1).
  if (m_imagesOfItem && position > m_filePosition) m_imagePosition = m_imageMaximum;
  if (m_imagesOfItem) {
    ShowImageText(Now());
    SetProgress(*m_imageBar, m_imagePosition, m_imageMaximum);
  }
  m_imagesOfItem = false;
  m_filePosition = position;
  m_fileMaximum = maximum;
  // Before the first item and after the last the count speaks for itself.
  if (m_nextItem == 0 || position >= maximum) m_fileBar->setFormat(FileText(std::min(position, maximum), maximum));
  SetProgress(*m_fileBar, position, maximum);
  ShowShare();
}

void RunProgress::SetImageProgress(int position, int maximum) {
  const double now = Now();
  if (position == 0) {
    m_imagesStarted = now;
    m_imageName = m_name;
  }
  m_imagesOfItem = true;
  m_imagePosition = position;
  m_imageMaximum = maximum;
  if (position == 0 || position >= maximum || now - m_textShown >= kTextInterval) ShowImageText(now);
  SetProgress(*m_imageBar, position, maximum);
  ShowShare();
}

void RunProgress::ClearImages() {
  m_imagesOfItem = false;
  m_imagePosition = m_imageMaximum = 0;
  m_imageBar->setFormat(QString());
  SetProgress(*m_imageBar, 0, 0);
}

void RunProgress::ShowImageText(double now) {
  m_textShown = now;
  m_imageBar->setFormat(Literal(ImageText(m_imageName, m_imagePosition, m_imageMaximum, now - m_imagesStarted)));
}

QString RunProgress::ImageText(const QString& name, int position, int maximum, double seconds) {
  QString text = tr("%1  %2 / %3 张").arg(name, Grouped(position), Grouped(maximum));
  if (position <= 0 || seconds <= 0) return text;
  const double rate = position / seconds;
  const long long left = std::llround(std::max(maximum - position, 0) / rate);
  text += tr("  %1 张/秒").arg(Grouped(std::llround(rate)));
  text += tr("  剩余 %1").arg(Duration(left));
  return text;
}

QString RunProgress::Grouped(long long number) { return QLocale(QLocale::English).toString(number); }

QString RunProgress::FileText(int number, int total) { return tr("第 %1 / %2 个库").arg(number).arg(total); }

QString RunProgress::StoppedImageText(const QString& name, long long done, long long images) {
  if (images < 0) return tr("%1  已停止，资源库尚未打开").arg(name);
  return tr("%1  %2 / %3 张  已停止").arg(name, Grouped(done), Grouped(images));
}

QString RunProgress::StoppedFileText(int done, int total) {
  return tr("已停止：已完成 %1 / %2 个库").arg(done).arg(total);
}

void RunProgress::ShowStopped(const platform::RunOutcome& outcome) {
  const int total = static_cast<int>(m_paths.size());
  if (!outcome.stoppedIn.empty()) {
    const QString name = PathText(platform::FileNameOfPath(outcome.stoppedIn));
    m_imageBar->setFormat(Literal(StoppedImageText(name, outcome.imagesDone, outcome.imagesInItem)));
    const auto images = static_cast<int>(std::max<int64_t>(outcome.imagesInItem, 0));
    SetProgress(*m_imageBar, static_cast<int>(outcome.imagesDone), images);
  } else if (!m_imageBar->format().isEmpty()) {
    // The last library's count stays, without its rate.
    m_imageBar->setFormat(Literal(ImageText(m_imageName, m_imagePosition, m_imageMaximum, 0)));
  }
  m_fileBar->setFormat(StoppedFileText(outcome.itemsDone, total));
  SetProgress(*m_fileBar, outcome.itemsDone, total);
}

void RunProgress::ShowFailed() {
  if (!m_imageBar->format().isEmpty()) {
    // The mark goes only on the count of the library the error came in.
    QString text = ImageText(m_imageName, m_imagePosition, m_imageMaximum, 0);
    if (m_imagesOfItem) text += tr("  出错");
    m_imageBar->setFormat(Literal(text));
  }
  if (!m_fileBar->format().isEmpty()) m_fileBar->setFormat(m_fileBar->format() + tr("  出错"));
}

double RunProgress::Now() const {
  if (clock) return clock();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void RunProgress::ShowShare() {
  if (!m_showShare || m_fileMaximum <= 0) return;
  const double withinItem = m_imagesOfItem && m_imageMaximum > 0 ? double(m_imagePosition) / m_imageMaximum : 0.0;
  const double share = std::clamp((m_filePosition + withinItem) / m_fileMaximum, 0.0, 1.0);
  m_showShare(static_cast<int>(share * 100));
}

}  // namespace orvo::desktop
