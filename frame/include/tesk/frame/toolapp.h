// The application frame every program of the suite starts and ends through: the
// start sequence (language, instance guard, settings, program preparation, modal
// main window) and the end step. A program derives its application object from
// CToolApp and plugs its own preparation, main window and end step into it:
//
//   class CClientManagerApp : public CToolApp {
//    public:
//     CClientManagerApp() : CToolApp({"TESKMGRC", "teskmgrc", "TESKMGRC_LANGUAGE",
//                                     "Global\\TESKMGRC-Serial-Mutex",
//                                     ReportTable::kClientManager}) {}
//    protected:
//     bool PrepareInstance(const QStringList& args) override;  // its own preparation
//     int RunMainWindow() override;  // build the sheet on the stack, return sheet.exec()
//     int OnExit(int mainResult) override;  // close session, store settings, exit code
//   };
//   int main(int argc, char** argv) { CClientManagerApp app; return app.Run(argc, argv); }
//
// and in CMake: tesk_add_texts(<target> teskmgrc) to compile in its texts and version.
#pragma once

#include <QByteArrayList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "tesk/frame/instance.h"
#include "tesk/frame/propsheet.h"
#include "tesk/frame/toolcore.h"

// The program icon every window shows unless the program set its own.
inline constexpr char kProgramIcon[] = ":/tesk/images/program.png";

// Exit code of a window program that has no display to open its windows on.
inline constexpr int kExitNoDisplay = 1;

// Whether a window program may expect to open windows, judged from the environment before Qt
// starts: DISPLAY or WAYLAND_DISPLAY is set, or QT_QPA_PLATFORM names (among its ';'-separated
// choices) a platform that needs no display server: anything but xcb and wayland*, e.g.
// offscreen, minimal or vnc.
bool DisplayExpected();

class CToolApp : public CToolCore {
public:
    explicit CToolApp(const ToolProgram& program);
    // Releases the guard if ExitInstance did not; the session ends with CToolCore.
    ~CToolApp() override;

    // The one application object of the process when it is a window program (null else).
    static CToolApp* Instance();

    // The whole run, for main(): answers --version and --help first (infooptions.h:
    // printed, exit code 0, no QApplication), else creates the QApplication when none
    // exists, runs InitInstance, then (when it succeeded) RunMainWindow, then
    // ExitInstance, and returns ExitInstance's exit code. The QApplication is built from
    // the program name alone (commandline.h); InitInstanceBytes gets argv[1] onwards. Without a
    // display (DisplayExpected false, or a platform Qt cannot start) the program writes one
    // line in its language to standard error (text 60004 or 60005) and ends with
    // kExitNoDisplay before anything else happens.
    int Run(int argc, char** argv);

    // The start up to the main window: chooses and applies the language, sets the program
    // icon (kProgramIcon, unless the application already has one), takes the
    // instance guard (a second copy returns false silently; a failure shows text 60003
    // and returns false), names the settings store and the title, and calls
    // PrepareInstance(arguments). arguments excludes the program name. Returns false
    // when the program should end (the end step follows). Needs a QApplication.
    bool InitInstance(const QStringList& arguments);
    // The same for arguments as the system gave them: commandLine() keeps these bytes,
    // PrepareInstance sees them as text (LocalText). InitInstance hands over the UTF-8 of
    // its texts this way.
    bool InitInstanceBytes(const QByteArrayList& arguments);
    // The program's arguments (without its name) as bytes: a path among them opens its
    // file as these bytes, whatever they are.
    const QByteArrayList& commandLine() const { return m_commandLine; }
    // The end step: OnExit() (the program's part), then the guard is released.
    // Returns the process exit code given by OnExit.
    int ExitInstance();

    CInstanceGuard& guard() { return m_guard; }

    // Main window (borrowed; the sheet registers itself when it initialises).
    QWidget* mainWindow() const { return m_mainWindow.data(); }
    void SetMainWindow(QWidget* window) { m_mainWindow = window; }
    // The main window when it is the main property sheet, else null.
    CMainPropertySheet* mainSheet() const;

protected:
    // The program's own preparation, the last part of InitInstance. false ends the program.
    // Default: true.
    virtual bool PrepareInstance(const QStringList& arguments);
    // After a successful InitInstance: creates and runs the main window modally; returns
    // when it closed. The result is handed to OnExit. Default: 0 without a window.
    virtual int RunMainWindow();
    // The program's part of the end step; returns the exit code. Default: an open
    // session is closed orderly; returns 0.
    virtual int OnExit(int mainWindowResult);

    int mainWindowResult() const { return m_mainResult; }
    // True once the instance guard was taken (or the program has none) and the settings
    // store named: an end step that stores settings should skip that when false (a
    // second copy must not overwrite the first copy's settings).
    bool startedInstance() const { return m_started; }

private:
    CInstanceGuard m_guard;
    QPointer<QWidget> m_mainWindow;
    QByteArrayList m_commandLine;
    int m_mainResult = 0;
    bool m_exited = false;
    bool m_started = false;
};
