// A tool window as the sink of its driver: the log memo takes the lines, the two bars the
// progress over the list and over the images with their texts, and the application's message
// pump runs between images.
#pragma once

#include <string>
#include <vector>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QProgressBar>

#include "desktop/run_progress.h"
#include "desktop/widgets.h"

namespace orvo::desktop {

// Sink is ConversionSink or ExportSink; the window adds the rest of the interface.
template <class Sink>
class WindowSink : public Sink {
 public:
  void Log(const std::string& line) override {
    AppendLogLine(*m_memo, line);
    m_progress.NoteLogLine(line);
  }
  int LogLineCount() override { return desktop::LogLineCount(*m_memo); }
  void ClearLog() override { m_memo->clear(); }
  void SetFileProgress(int position, int maximum) override { m_progress.SetFileProgress(position, maximum); }
  void SetImageProgress(int position, int maximum) override { m_progress.SetImageProgress(position, maximum); }
  void PumpMessages() override { QCoreApplication::processEvents(); }

  // The texts of the bars and the title during a run.
  RunProgress& Progress() { return m_progress; }

 protected:
  // The controls of the window, once they exist. The driver logs itemLinePrefix and the
  // item's path before each item; showShare puts the share of the run done in the title.
  void ReportIn(QPlainTextEdit* memo, QProgressBar* fileBar, QProgressBar* imageBar, std::string itemLinePrefix,
                RunProgress::ShareDisplay showShare) {
    m_memo = memo;
    m_progress.Attach(fileBar, imageBar, std::move(itemLinePrefix), std::move(showShare));
  }

  // A run over paths starts.
  void BeginProgress(const std::vector<std::string>& paths) { m_progress.Begin(paths); }

 private:
  QPlainTextEdit* m_memo = nullptr;
  RunProgress m_progress;
};

}  // namespace orvo::desktop
