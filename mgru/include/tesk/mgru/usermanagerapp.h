// The application object of teskmgru: the manager login and the connection to the
// master before the main window opens, and the objects the page borrows.
#pragma once

#include <QByteArray>

#include "tesk/frame/imagelist.h"
#include "tesk/frame/toolapp.h"
#include "tesk/mgru/secrettext.h"

namespace tesk::mgru {

// What distinguishes teskmgru for the frame.
extern const ToolProgram kUserManagerProgram;

class CUserManagerApp : public CToolApp {
public:
    CUserManagerApp();
    // Wipes the password; the frame ends an open session.
    ~CUserManagerApp() override;

    // The application object when it is a CUserManagerApp, else null.
    static CUserManagerApp* Get();

    // Login and connection, before the main window: reads the manager name, creates
    // the check-box images, runs the login dialog, locates the configuration and
    // connects to the master (with the confirmation dialog after each failure), then
    // logs in. true when the main window may open. The password is wiped on every path.
    bool LoginAndConnect();

    // The //MLOGIN exchange with the manager name and the password; TSC_STATUS_OK gives
    // true. A refusal is reported through the status reporter; a failed call or an
    // unreadable answer ends silently with false. The password is wiped in any case.
    bool manager_login();

    SecretText& password() { return m_password; }

    // The two check-box images: 0 ticked (permanent), 1 empty (not permanent).
    const CImageList& checkBoxImages() const { return m_images; }

protected:
    bool PrepareInstance(const QStringList& arguments) override;
    int RunMainWindow() override;
    int OnExit(int mainWindowResult) override;

private:
    // The login dialog; true when it ended with OK (the password is then held).
    bool AskPassword();
    // Locates the configuration and opens the session to its master; after each failed
    // attempt the confirmation dialog offers the configuration tool. true with the
    // session held, false when the manager gave up.
    bool ConnectWithConfirmation();

    QByteArray m_managerName; // the log-on name as the user database holds it
    SecretText m_password;
    CImageList m_images;
};

} // namespace tesk::mgru
