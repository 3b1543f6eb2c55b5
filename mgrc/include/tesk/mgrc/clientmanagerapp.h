// The application object of teskmgrc: the frame's start and end around a property
// sheet with the users, options and server configuration pages.
#pragma once

#include <QtGlobal>
#include <memory>

#include "tesk/frame/imagelist.h"
#include "tesk/frame/toolapp.h"

class CMainPropertySheet;

namespace tesk::mgrc {

// Indices of the sheet's pages.
enum ClientPage : int { kUsersPage = 0, kOptionsPage = 1, kServerPage = 2 };

class CClientManagerApp : public CToolApp {
public:
    // Number of remembered application codes ("curapp0" to "curapp2").
    static constexpr int kRememberedApps = 3;

    CClientManagerApp();
    ~CClientManagerApp() override;

    // The application object when it is the client manager's, else null.
    static CClientManagerApp* Get();

    // The check-box image list the pages' list boxes borrow (four 14-pixel images).
    const CImageList& checkBoxes() const { return m_checkBoxes; }

    // Remembered settings (section "Settings"): the page shown first and the code of
    // the application last selected on the users (0) and options (1) pages; the third
    // value is carried unchanged.
    void SetActivePage(int page) { m_activePage = page; }
    quint32 rememberedApp(int index) const;
    void SetRememberedApp(int index, quint32 code);

    // Builds the main sheet with its three pages, caption 103, closing button 204 and
    // the remembered page selected first. The caller runs or shows it; once it stands on the
    // screen it opens the start's session (its start step), and without one it opens on the
    // server configuration page.
    std::unique_ptr<CMainPropertySheet> CreateMainSheet();
    // The sheet's closing step: the index of the page active at that moment becomes the
    // remembered page. Runs after the pages stored their own values.
    void SheetClosed(const CMainPropertySheet& sheet);

protected:
    // Reads the log-on name (frame), makes the image list, reads the settings and the
    // configuration; without one the sheet opens on the server configuration page.
    bool PrepareInstance(const QStringList& arguments) override;
    int RunMainWindow() override;
    // Ends the session orderly and writes the settings.
    int OnExit(int mainWindowResult) override;

private:
    // The start's session, opened by the sheet's start step when the configuration was read.
    void OpenStartSession(CMainPropertySheet& sheet);

    CImageList m_checkBoxes;
    bool m_startSession = false;
    int m_activePage = 0;
    quint32 m_curapp[kRememberedApps] = {0, 0, 0};
};

} // namespace tesk::mgrc
