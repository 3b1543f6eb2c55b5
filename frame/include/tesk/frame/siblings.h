// Administrator check and the starting of sibling programs of the suite, which
// always come from the running program's own folder.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QIcon>
#include <QString>
#include <QWidget>
#include <functional>

// File names of the siblings (executables sit together in one folder).
inline constexpr char kConfigToolProgram[] = "teskcnfg";
inline constexpr char kDiagToolProgram[] = "teskdiag";

// Exit code of the configuration tool after it saved the file.
inline constexpr int kConfigSavedExitCode = 10;
// RunSibling results beside the child's own exit code.
inline constexpr int kSiblingNotStarted = -1;
inline constexpr int kSiblingWaitFailed = -6;

// 1 when the effective user is an administrator (uid 0, or member of the group sudo,
// wheel or admin), 0 when not, or a positive errno when the user database could not
// be read.
int IsAdministrator();

// Replaces the administrator check (tests); an empty function restores the real one.
void SetAdministratorCheck(std::function<int()> check);

// Folder the siblings are started from: the running program's folder, unless
// SetSiblingDirectory gave another (tests put a tiny child program there). An empty
// directory restores the program's folder.
void SetSiblingDirectory(const QString& directory);
QString SiblingDirectory();

// Starts <SiblingDirectory()>/<child> with arguments and waits for it: window (may be
// null) is disabled meanwhile but keeps painting (an event loop runs), the main
// property sheet's keep-alive timer is stopped; both are restored afterwards. There is
// no overall time limit. The child's argv holds exactly these bytes (a path or a host
// of the configuration need not be text). Returns the child's exit code;
// kSiblingNotStarted (-1) when it is missing or cannot be started (no message is
// shown); kSiblingWaitFailed (-6) when it crashed or waiting failed.
int RunSibling(QWidget* window, const QString& child, const QByteArrayList& arguments);

// The mark of a button that starts the configuration tool, which needs administrator
// rights: the suite's own shield icon (16 and 32 pixels), whatever the style and theme.
QIcon AdministratorMark();

// The administrator check, then RunSibling(window, kConfigToolProgram, arguments).
// A non-administrator (or a failed check) sees message 904 and gets -1: this platform
// cannot raise the child's rights on start.
int StartConfigTool(QWidget* window, const QByteArrayList& arguments);

// The window identifier of window's top-level window as sixteen upper-case hexadecimal
// digits ("%p" of the design); "0000000000000000" for null.
QString WindowHandleText(const QWidget* window);
// Reads a handle text back (an optional 0x prefix accepted); 0 and *ok false (when ok
// is not null) for anything else.
quintptr ParseWindowHandle(const QString& text, bool* ok = nullptr);

// Arguments for the configuration tool: caller's window handle, configuration path
// (one argument, blanks kept; no shell is involved).
QByteArrayList ConfigToolArguments(const QWidget* window, const QByteArray& configPath);
// Arguments for the diagnosis tool: caller's window handle, port text, then the hosts.
QByteArrayList DiagToolArguments(const QWidget* window, const QByteArray& port,
                                 const QByteArrayList& hosts);

// Child side: centres dialog over the caller's window given by handle (frame over frame,
// kept on the caller's screen); call it before the dialog is mapped (its showEvent). The
// caller's place is read from the X server, so this works on the xcb platform only;
// elsewhere, and for a handle that names no window, it does nothing and returns false.
bool CenterOnCaller(QWidget* dialog, quintptr handle);
// Child side: asks the window manager to raise and activate the caller's window (and
// raises it where there is none); silently skipped off xcb or when the window is gone.
void RaiseCaller(quintptr handle);
