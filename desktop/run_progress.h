// What the two bars of a tool window say during a run: the image bar names the current
// library with its image count, images per second and time left, the list bar the library's
// place in the run, and the window title the share of the run done.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QString>

#include "platform/run_sink.h"

class QProgressBar;

namespace orvo::desktop {

class RunProgress {
  Q_DECLARE_TR_FUNCTIONS(RunProgress)

 public:
  // Seconds on a steady clock; tests replace it.
  using Clock = std::function<double()>;
  // Shows the percentage of the run done.
  using ShareDisplay = std::function<void(int percent)>;

  // fileBar follows the run's list, imageBar the images of the current library. A log line
  // that starts with itemLinePrefix followed by a path of the run opens that path's item.
  void Attach(QProgressBar* fileBar, QProgressBar* imageBar, std::string itemLinePrefix, ShareDisplay showShare);

  // A run over paths starts: the bars empty, no library yet.
  void Begin(const std::vector<std::string>& paths);
  void NoteLogLine(const std::string& line);
  void SetFileProgress(int position, int maximum);
  void SetImageProgress(int position, int maximum);
  // Empties the image bar, as while a library's password is asked before it opens.
  void ClearImages();
  // The run ended early. The bars stay where it got, say so, and count no rate or time left:
  // a stop names the library it came in and how far that got, or the libraries done before
  // it; an error leaves the counts as they were.
  void ShowStopped(const platform::RunOutcome& outcome);
  void ShowFailed();

  // "hum.wzl  1,234 / 30,000 张  2,345 张/秒  剩余 0:12": the rate and the time left once
  // images have been done in a measurable time.
  static QString ImageText(const QString& name, int position, int maximum, double seconds);
  // "第 2 / 5 个库".
  static QString FileText(int number, int total);
  // "hum.wzl  15,220 / 30,000 张  已停止", "hum.wzl  已停止，资源库尚未打开" and
  // "已停止：已完成 2 / 5 个库".
  static QString StoppedImageText(const QString& name, long long done, long long images);
  static QString StoppedFileText(int done, int total);
  // 1234567 as "1,234,567".
  static QString Grouped(long long number);

  Clock clock;

 private:
  double Now() const;
  void ShowImageText(double now);
  void ShowShare();

  QProgressBar* m_fileBar = nullptr;
  QProgressBar* m_imageBar = nullptr;
  std::string m_itemLinePrefix;
  ShareDisplay m_showShare;

  std::vector<std::string> m_paths;
  size_t m_nextItem = 0;        // where the search for the next item's path starts
  QString m_name;               // the file name of the current item
  QString m_imageName;          // the file name of the item whose images the image bar counts
  bool m_imagesOfItem = false;  // whether the image bar counts the current item's images
  int m_filePosition = 0;
  int m_fileMaximum = 0;
  int m_imagePosition = 0;
  int m_imageMaximum = 0;
  double m_imagesStarted = 0;  // when the current library's first image was asked for
  double m_textShown = 0;      // when the image bar's text last changed
};

}  // namespace orvo::desktop
