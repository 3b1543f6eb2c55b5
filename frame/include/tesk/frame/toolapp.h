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
//     bool PrepareInstance(const QStringList& args) override;  // step 6
//     int RunMainWindow() override;  // build the sheet on the stack, return sheet.exec()
//     int OnExit(int mainResult) override;  // close session, store settings, exit code
//   };
//   int main(int argc, char** argv) { CClientManagerApp app; return app.Run(argc, argv); }
//
// and in CMake: tesk_add_texts(<target> teskmgrc) to compile in its texts and version.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "tesk/frame/instance.h"
#include "tesk/frame/language.h"
#include "tesk/frame/propsheet.h"

struct tsc_config;
struct tsc_session;
class QApplication;

// The program icon every window shows unless the program set its own.
inline constexpr char kProgramIcon[] = ":/tesk/images/program.png";

// What distinguishes one program for the frame.
struct ToolProgram {
    const char* profileName;      // "TESKMGRC": settings profile, version product line
    const char* textSet;          // "teskmgrc": text set compiled in with tesk_add_texts
    const char* languageVariable; // "TESKMGRC_LANGUAGE"
    const char* mutexName;        // "Global\\TESKMGRC-Serial-Mutex"; null: no guard
    ReportTable reportTable;      // messages of the error reporters
};

class CToolApp {
public:
    explicit CToolApp(const ToolProgram& program);
    // Ends an open session with tsc_close and releases the guard if ExitInstance did not.
    virtual ~CToolApp();
    CToolApp(const CToolApp&) = delete;
    CToolApp& operator=(const CToolApp&) = delete;

    // The one application object of the process (null when none exists).
    static CToolApp* Instance();

    // The whole run, for main(): answers --version and --help first (infooptions.h:
    // printed, exit code 0, no QApplication), else creates the QApplication when none
    // exists, runs InitInstance, then (when it succeeded) RunMainWindow, then
    // ExitInstance, and returns ExitInstance's exit code.
    int Run(int argc, char** argv);

    // Start sequence steps 2 to 6: chooses and applies the language, sets the program
    // icon (kProgramIcon, unless the application already has one), takes the
    // instance guard (a second copy returns false silently; a failure shows text 60003
    // and returns false), names the settings store and the title, and calls
    // PrepareInstance(arguments). arguments excludes the program name. Returns false
    // when the program should end (the end step follows). Needs a QApplication.
    bool InitInstance(const QStringList& arguments);
    // The end step: OnExit() (the program's part), then the guard is released.
    // Returns the process exit code given by OnExit.
    int ExitInstance();

    const ToolProgram& program() const { return m_program; }
    const LanguageRecord& language() const { return m_language; }
    // Application title: text 57344 of the program's set.
    QString title() const { return m_title; }
    CInstanceGuard& guard() { return m_guard; }

    // Main window (borrowed; the sheet registers itself when it initialises).
    QWidget* mainWindow() const { return m_mainWindow.data(); }
    void SetMainWindow(QWidget* window) { m_mainWindow = window; }
    // The main window when it is the main property sheet, else null.
    CMainPropertySheet* mainSheet() const;

    // Client configuration record and its path (client and user manager). The record
    // is owned by the application object and zeroed until read.
    tsc_config* config() { return m_config.get(); }
    const tsc_config* config() const { return m_config.get(); }
    QString configPath() const { return m_configPath; }
    void SetConfigPath(const QString& path) { m_configPath = path; }

    // The program's one session handle (null while none is open). SetSession hands
    // ownership of a handle from tsc_open to the application object; it does not
    // close a handle held before (call CloseSession first).
    tsc_session* session() const { return m_session; }
    void SetSession(tsc_session* session) { m_session = session; }
    // Ends the session orderly (tsc_close: QUIT, drain, close) and forgets it.
    void CloseSession();
    // Abandons the session (tsc_abort: closed at once, no QUIT) and forgets it.
    void AbortSession();

    // Locates the configuration file (its path stored in configPath()), reads it into
    // config(), sets both time-outs to 60 s and opens a session on the configured
    // servers (plain when mode_5221 is 5241, else enciphered); on success the handle is
    // held by the application object. Returns 0, -10 for an empty path, the read's
    // code unchanged, or the session's code (no handle then). A session already open
    // is closed first. Shows nothing.
    int connect_server();

    // The operator's log-on name (effective user, at most 257 characters; empty when
    // unreadable), read at InitInstance.
    QString logonName() const { return m_logonName; }

protected:
    // Step 6: the program's own preparation. false ends the program. Default: true.
    virtual bool PrepareInstance(const QStringList& arguments);
    // Step 7: creates and runs the main window modally; returns when it closed. The
    // result is handed to OnExit. Default: 0 without a window.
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
    ToolProgram m_program;
    LanguageRecord m_language;
    QString m_title;
    CInstanceGuard m_guard;
    QPointer<QWidget> m_mainWindow;
    std::unique_ptr<tsc_config> m_config;
    QString m_configPath;
    tsc_session* m_session = nullptr;
    QString m_logonName;
    int m_mainResult = 0;
    bool m_exited = false;
    bool m_started = false;
};

// Name of the effective user from the system's user database (at most 257
// characters); empty when it cannot be read.
QString LogonUserName();
