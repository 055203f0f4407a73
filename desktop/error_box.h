// The application's standard error report: the one place where an error thrown by a command
// of a window (a button, a menu item) is caught and shown. The window stays usable.
#pragma once

#include <functional>

#include <QString>

class QWidget;

namespace orvo::desktop {

// Shows the text of an error to the user.
using ErrorBox = std::function<void(QWidget* parent, const QString& text)>;

// Replaces the error box (tests record the texts instead) and gives back the one before.
ErrorBox SetErrorBox(ErrorBox box);

// An error's text as the interface shows it: the phrases of the core's and the system's file
// errors in the interface's language, names and numbers as they were.
QString ErrorBoxText(const QString& errorText);

// A critical message box: a line on what happened, and below it the text.
void ShowCriticalBox(QWidget* parent, const QString& text);

// Runs command; an error it throws goes to the error box, as ErrorBoxText gives it, and no
// further.
void RunCommand(QWidget* parent, const std::function<void()>& command);

}  // namespace orvo::desktop
