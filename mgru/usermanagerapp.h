// The application object of teskmgru: the manager login and the connection to the
// master before the main window opens, and the objects the page borrows.
#pragma once

#include <QString>

#include "secrettext.h"
#include "tesk/frame/imagelist.h"
#include "tesk/frame/toolapp.h"

namespace mgru {

// What distinguishes teskmgru for the frame.
extern const ToolProgram kUserManagerProgram;

class CUserManagerApp : public CToolApp {
public:
    CUserManagerApp();
    // Wipes the password; the frame ends an open session.
    ~CUserManagerApp() override;

    // The application object when it is a CUserManagerApp, else null.
    static CUserManagerApp* Instance();

    // Login and connection, before the main window: reads the manager name, creates
    // the check-box images, runs the login dialog, locates the configuration and
    // connects to the master (with the confirmation dialog after each failure), then
    // logs in. true when the main window may open. The password is wiped on every path.
    bool LoginAndConnect();

    // One connection attempt to the master (slot 0) of the configuration file at
    // configPath(): reads the file, sets both time-outs to 60 s and opens the session.
    // Returns 0 with the session held, or the code of the failing step (-10 for an
    // empty path); no session is held then.
    int ConnectMaster();

    // The //MLOGIN exchange with the manager name and the password; status 200 gives
    // true. A refusal is reported through the status reporter; a failed call or an
    // unreadable answer ends silently with false. The password is wiped in any case.
    bool manager_login();

    QString managerName() const { return m_managerName; }
    void SetManagerName(const QString& name) { m_managerName = name; }
    SecretText& password() { return m_password; }

    // The two check-box images: 0 ticked (permanent), 1 empty (not permanent).
    const CImageList& checkBoxImages() const { return m_images; }
    void CreateCheckBoxImages();

protected:
    bool PrepareInstance(const QStringList& arguments) override;
    int RunMainWindow() override;
    int OnExit(int mainWindowResult) override;

private:
    QString m_managerName;
    SecretText m_password;
    CImageList m_images;
};

} // namespace mgru
