// What a tool window says about a run once it has ended, beyond the driver's own lines: where
// a stopped run stopped, why a failed run failed, and what a run went past (libraries its
// password does not open, damaged images). Texts in the interface's language.
#pragma once

#include <string>
#include <vector>

#include <QCoreApplication>
#include <QString>

#include "platform/run_sink.h"

namespace orvo::desktop {

class RunReport {
  Q_DECLARE_TR_FUNCTIONS(RunReport)

 public:
  // The log line of a stopped run over items paths: "已停止于 PATH：已完成 15,220 / 30,000 张图片"
  // for a stop inside a library, "已停止：已完成 2 / 5 个库" for one between items.
  static QString StoppedLine(const platform::RunOutcome& outcome, int items);
  // The log line of a run that an error ended, with the error's text as the error box shows it.
  static QString FailedLine(const QString& errorText);
  // The notice after a run that was refused a library or met damage, naming how much and
  // listing the warnings the run gave (as the log holds them); empty when there is nothing
  // to tell.
  static QString Notice(const platform::RunOutcome& outcome, const std::vector<std::string>& warnings);
};

}  // namespace orvo::desktop
