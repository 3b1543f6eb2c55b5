// The window-free part of every program's application object: the program record, the
// language, the client configuration and its path, the one session handle and the one
// way the programs connect to the licence server. CToolApp (toolapp.h) adds the windows;
// a command-line program builds on this part alone.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "tesk/frame/exchange.h"
#include "tesk/frame/language.h"
#include "tesk/frame/program.h"
#include "tesk/tesk.h"

// Both time-outs of the sessions the programs open, in seconds, whatever the
// configuration file says.
inline constexpr int kSessionTimeoutSeconds = 60;

// Which servers connect_server tries.
enum class ServerChoice {
    kConfigured, // the configured servers, current server first (the client manager)
    kMasterOnly, // the master (slot 0) alone (the user manager: changes go to the master)
};

class CCallWorker;

class CToolCore {
public:
    explicit CToolCore(const ToolProgram& program);
    // Ends an open session orderly (tsc_close).
    virtual ~CToolCore();
    CToolCore(const CToolCore&) = delete;
    CToolCore& operator=(const CToolCore&) = delete;

    // The one application object of the process (null when none exists).
    static CToolCore* Instance();

    const ToolProgram& program() const { return m_program; }
    const LanguageRecord& language() const { return m_language; }
    // Application title: text 57344 of the program's set (the profile name without it).
    QString title() const { return m_title; }

    // Client configuration record and its path. The record is owned by the application
    // object and zeroed (current_server -1) until read. The path is kept as the bytes the
    // machine-wide setting or the command line gave: those open the file.
    tsc_config* config() { return m_config.get(); }
    const tsc_config* config() const { return m_config.get(); }
    const QByteArray& configFile() const { return m_configFile; }
    void SetConfigFile(const QByteArray& path) { m_configFile = path; }
    // The path for display (LocalText).
    QString configPath() const;
    // For a program that holds the path as text only (teskstat): the text's UTF-8 bytes.
    void SetConfigPath(const QString& path);

    // The program's one session handle (null while none is open). SetSession hands a
    // handle to the application object; one held before is closed orderly.
    //
    // Where the server is waited for: while a window program runs (ServerWaitsOffThread,
    // offthread.h), every library call on the session that may wait runs on the session's
    // worker thread, one at a time, and only there (opening, requests with the answers they
    // queue, close, abandonment); the window thread keeps answering meanwhile. Otherwise the
    // calls run on the calling thread.
    tsc_session* session() const { return m_session.get(); }
    void SetSession(tesk::session_ptr session);
    // Ends the session orderly (tsc_close: QUIT, drain, close) and forgets it.
    void CloseSession();
    // Abandons the session (tsc_abort: closed at once, no QUIT) and forgets it.
    void AbortSession();

    // The code a cancelled wait for the server gives, as a read time-out does.
    static constexpr int kCancelledCode = TSC_E_READ_TIMEOUT;

    // One request on the program's session and its answer (RunServerRequest). A wait the
    // user cancelled gives kCancelledCode and no answer: the session is then abandoned (on
    // its worker, once the request returns there) and forgotten. Without a session the
    // request runs at once and fails its handle check (-28).
    ServerAnswer CallServer(const ServerRequest& request);
    // The server the session talks to, "address:port", for display (empty without one).
    const QString& serverName() const { return m_serverName; }

    // Opens the program's session, with both time-outs kSessionTimeoutSeconds and the mode
    // the configuration asks for (tsc_open_mode_of):
    //   kConfigured: a session already open is closed first; the configuration is located
    //     anew (its path stored in configFile()), read and tsc_open tries its servers.
    //   kMasterOnly: a session already open is abandoned first; the file at configFile()
    //     is read and tsc_open_host connects to the master alone.
    // On success the handle is held by the application object. Returns 0, -10 for an
    // empty path, the read's code unchanged, or the session's code (no handle then).
    // Shows nothing.
    int connect_server(ServerChoice choice = ServerChoice::kConfigured);
    // connect_server in two steps. ReadConfiguration: the session already open is closed
    // (kConfigured; the file is located anew) or abandoned (kMasterOnly), the file is read
    // and both time-outs set: 0, -10 for an empty path or the read's code. OpenSession: the
    // session opened with the record as read: 0 or the session's code (kCancelledCode when
    // the user cancelled the wait); kConfigured writes the record's current server.
    int ReadConfiguration(ServerChoice choice);
    int OpenSession(ServerChoice choice);

    // The operator's log-on name as the system's user database holds it (effective user,
    // at most 257 bytes; empty when unreadable), read by ReadLogonName.
    const QByteArray& logonName() const { return m_logonName; }

protected:
    // Chooses the language from the program's variable, VX_GLOBAL_LANGUAGE and the user's
    // default, selects the program's text set, applies the language and reads the title.
    void ChooseProgramLanguage();
    void ReadLogonName();
    // Sets the server's text encoding (encoding.h) from kServerEncodingVariable, else the
    // per-user setting kServerEncodingSetting of section "Settings"; needs the settings
    // store named.
    void ReadServerEncoding();

private:
    ToolProgram m_program;
    LanguageRecord m_language;
    QString m_title;
    std::unique_ptr<tsc_config> m_config;
    QByteArray m_configFile;
    // The worker of the session (made on first use; handed over to end by itself when a
    // wait on it was cancelled).
    CCallWorker& Worker();
    // After a cancelled wait: the session abandoned behind the call still running, the
    // worker released.
    void DropAfterCancel();

    tesk::session_ptr m_session;
    QString m_serverName;
    std::unique_ptr<CCallWorker> m_worker;
    QByteArray m_logonName;
};

// Name of the effective user from the system's user database (at most 257 bytes, as
// stored there); empty when it cannot be read.
QByteArray LogonUserBytes();
// The same in the locale's text (FromLocal8), for teskstat.
QString LogonUserName();
