// A tool window as the sink of its driver: the log memo takes the lines and the warnings, the
// two bars the progress over the list and over the images with their texts, and the
// application's message pump runs between images.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QProgressBar>

#include "desktop/error_box.h"
#include "desktop/log_lines.h"
#include "desktop/run_progress.h"
#include "desktop/run_report.h"
#include "desktop/widgets.h"
#include "platform/run_sink.h"

namespace orvo::desktop {

// Sink is ConversionSink or ExportSink; the window adds the rest of the interface.
template <class Sink>
class WindowSink : public Sink {
 public:
  void Log(const std::string& line) override {
    AppendLogLine(*m_memo, LogLineInLanguage(line).toStdString());
    m_progress.NoteLogLine(line);
  }
  int LogLineCount() override { return desktop::LogLineCount(*m_memo); }
  void ClearLog() override { m_memo->clear(); }
  void SetFileProgress(int position, int maximum) override { m_progress.SetFileProgress(position, maximum); }
  void SetImageProgress(int position, int maximum) override { m_progress.SetImageProgress(position, maximum); }
  void PumpMessages() override { QCoreApplication::processEvents(); }
  // A library the run went past (its password does not open it, it is damaged): the log
  // shows the driver's text as the command line does, and the run's notice counts it.
  void Warn(const std::string& text) override {
    AppendLogLine(*m_memo, text);
    m_warnings.push_back(text);
  }

  // The texts of the bars and the title during a run.
  RunProgress& Progress() { return m_progress; }
  // The warnings of the last run, in their order.
  const std::vector<std::string>& Warnings() const { return m_warnings; }

 protected:
  // The controls of the window, once they exist. The driver logs itemLinePrefix and the
  // item's path before each item; showShare puts the share of the run done in the title.
  void ReportIn(QPlainTextEdit* memo, QProgressBar* fileBar, QProgressBar* imageBar, std::string itemLinePrefix,
                RunProgress::ShareDisplay showShare) {
    m_memo = memo;
    m_progress.Attach(fileBar, imageBar, std::move(itemLinePrefix), std::move(showShare));
  }

  // Runs a driver over paths with this sink and gives its outcome. A run that an error ends
  // logs the error's text before the error goes on to the caller; a stopped run logs where it
  // stopped. Either way the bars show that the run did not get to its end.
  platform::RunOutcome RunReported(const std::vector<std::string>& paths,
                                   const std::function<platform::RunOutcome()>& run) {
    m_progress.Begin(paths);
    m_warnings.clear();
    platform::RunOutcome outcome;
    try {
      outcome = run();
    } catch (...) {
      AppendLogLine(*m_memo, RunReport::FailedLine(ErrorTextOf(std::current_exception())).toStdString());
      m_progress.ShowFailed();
      throw;
    }
    if (outcome.stopped) {
      AppendLogLine(*m_memo, RunReport::StoppedLine(outcome, static_cast<int>(paths.size())).toStdString());
      m_progress.ShowStopped(outcome);
    }
    return outcome;
  }

 private:
  QPlainTextEdit* m_memo = nullptr;
  RunProgress m_progress;
  std::vector<std::string> m_warnings;
};

}  // namespace orvo::desktop
