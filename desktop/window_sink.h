// A tool window as the sink of its driver: the log memo takes the lines, the two bars the
// progress over the list and over the images, and the application's message pump runs between
// images.
#pragma once

#include <string>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QProgressBar>

#include "desktop/widgets.h"

namespace orvo::desktop {

// Sink is ConversionSink or ExportSink; the window adds the rest of the interface.
template <class Sink>
class WindowSink : public Sink {
 public:
  void Log(const std::string& line) override { AppendLogLine(*m_memo, line); }
  int LogLineCount() override { return desktop::LogLineCount(*m_memo); }
  void ClearLog() override { m_memo->clear(); }
  void SetFileProgress(int position, int maximum) override { SetProgress(*m_fileBar, position, maximum); }
  void SetImageProgress(int position, int maximum) override { SetProgress(*m_imageBar, position, maximum); }
  void PumpMessages() override { QCoreApplication::processEvents(); }

 protected:
  // The controls of the window, once they exist.
  void ReportIn(QPlainTextEdit* memo, QProgressBar* fileBar, QProgressBar* imageBar) {
    m_memo = memo;
    m_fileBar = fileBar;
    m_imageBar = imageBar;
  }

 private:
  QPlainTextEdit* m_memo = nullptr;
  QProgressBar* m_fileBar = nullptr;
  QProgressBar* m_imageBar = nullptr;
};

}  // namespace orvo::desktop
