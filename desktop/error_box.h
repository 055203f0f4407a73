// The application's standard error report: the one place where an error thrown by a command
// of a window (a button, a menu item) is caught and shown. The window stays usable.
#pragma once

#include <exception>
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

// A critical message box as wide as its title: a line on what happened, below it the text, and
// the details of the error that RunCommand is reporting under "显示详细信息".
void ShowCriticalBox(QWidget* parent, const QString& text);

// The text the error box shows for error: an error the core describes by its kind (a folder
// another run writes into, a file that is no PNG file, a damaged image) worded in the
// interface's language, any other error's message as ErrorBoxText gives it, or "未知错误" for
// an error that carries none.
QString ErrorTextOf(const std::exception_ptr& error);

// What "显示详细信息" of the error box shows for error: the file, the image, the position and
// the cause of a damaged image; empty for an error that has none beyond its text.
QString ErrorDetailsOf(const std::exception_ptr& error);

// Runs command; an error it throws goes to the error box, as ErrorTextOf gives it, and no
// further.
void RunCommand(QWidget* parent, const std::function<void()>& command);

// A critical message box as ShowCriticalBox, wide enough for its title and its text, with
// details (the file, the image, the position an error names) under "显示详细信息"; none when
// details is empty.
void ShowDetailedCriticalBox(QWidget* parent, const QString& text, const QString& details);

// Runs command as RunCommand does. An error it throws goes to the error box with its text; the
// standard box shows details(error) under "显示详细信息" as well.
using ErrorDetails = std::function<QString(const std::exception_ptr& error)>;
void RunCommandWithDetails(QWidget* parent, const std::function<void()>& command, const ErrorDetails& details);

// What the user is told after a command that did its work but not all of it (a run that met
// a library its password does not open, or damaged images). Tests record the texts instead.
using NoticeBox = std::function<void(QWidget* parent, const QString& text)>;
NoticeBox SetNoticeBox(NoticeBox box);
void ShowNotice(QWidget* parent, const QString& text);
// A warning message box with the text.
void ShowWarningBox(QWidget* parent, const QString& text);

}  // namespace orvo::desktop
