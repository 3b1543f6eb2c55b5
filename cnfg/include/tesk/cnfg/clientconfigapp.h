// The application object of the server configuration utility: its command line,
// the configuration file it edits and the exit code that tells the caller whether
// the file was saved.
#pragma once

#include <QByteArrayList>
#include <QStringList>
#include <QtGlobal>

#include "tesk/frame/toolapp.h"

namespace tesk::cnfg {

// Per-user setting of section "Settings" naming the detection's broadcast address
// (dotted IPv4); absent or empty: 255.255.255.255. The environment variable
// TESK_BROADCAST_ADDRESS overrides it.
inline constexpr char kBroadcastSetting[] = "BroadcastAddress";

class CClientConfigApp : public CToolApp {
public:
    CClientConfigApp();
    ~CClientConfigApp() override;

    // The application object when it is the configuration utility's, else null.
    static CClientConfigApp* Get();

    // The whole run on an existing QApplication with the given command-line arguments
    // (the program name left out): start, the dialog when the start succeeded, the end
    // step. Returns the exit code.
    int RunWithArguments(const QByteArrayList& arguments);

    // The caller's window handle from the command line (0 when absent or unreadable).
    quintptr callerWindow() const { return m_caller; }
    // Whether the main dialog ended with OK, that is after the file was written.
    bool saved() const { return m_saved; }

protected:
    // The command line (commandLine(), its bytes): [window] path. Any other number of
    // arguments ends the program silently; an empty path or a failed read shows the load
    // error line and ends it. The path is kept as its bytes: they open and write the file.
    bool PrepareInstance(const QStringList& arguments) override;
    // The configuration dialog, modally.
    int RunMainWindow() override;
    // kConfigSavedExitCode after a save, else 0.
    int OnExit(int mainWindowResult) override;

private:
    quintptr m_caller = 0;
    bool m_saved = false;
};

} // namespace tesk::cnfg
