// The main property sheet of the client and user managers: its pages, the closing
// button, the keep-alive timer and the two error reporters every page calls.
#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "tesk/frame/reports.h"

class QDialogButtonBox;
class QPushButton;
class QTabWidget;
class QTimerEvent;
struct tsc_response_summary;

// A page of the sheet. The sheet calls OnSetActive each time the page is shown and
// OnClear when an error reporter clears it.
class CPropertyPage : public QWidget {
    Q_OBJECT
public:
    explicit CPropertyPage(QWidget* parent = nullptr);
    ~CPropertyPage() override;

    // The page became the active page (also for the first page when the sheet opens):
    // the place to reload. Default: nothing.
    virtual void OnSetActive();
    // The clear command of the error reporters: empty the page. Default: nothing.
    virtual void OnClear();
    // The sheet is closing with this page existing. Default: nothing.
    virtual void OnSheetClosing();
};

class CMainPropertySheet : public QDialog {
    Q_OBJECT
public:
    // Number of the keep-alive timer.
    static constexpr int kKeepAliveTimer = 100;

    // caption: window title (the client manager's text 103, the user manager's 57344).
    explicit CMainPropertySheet(const QString& caption, QWidget* parent = nullptr);
    // Showing: a window system that maps the window at once (the offscreen platform) has it
    // exposed, and so the sheet initialised, before this returns.
    void setVisible(bool visible) override;
    // Stops the keep-alive timer.
    ~CMainPropertySheet() override;

    // Appends a page; the sheet takes ownership. Returns its index.
    int AddPage(CPropertyPage* page, const QString& title);
    // Appends a page that build makes when it is first needed: when it is first activated or
    // asked for through GetPage, so that a start builds only the pages it shows. Until then
    // its tab holds an empty place, which adds nothing to the sheet's size: a page whose size
    // the sheet must take from the start is added built. Returns its index.
    int AddPage(std::function<CPropertyPage*()> build, const QString& title);
    int GetPageCount() const;
    // The page at index, built now if it was added to be built when needed; null for a bad
    // index.
    CPropertyPage* GetPage(int index) const;
    // The page at index when it exists: null for a bad index and for a page not built yet.
    CPropertyPage* BuiltPage(int index) const;
    // Index of the active page (-1 without pages).
    int GetActiveIndex() const;
    // Makes page index active (ignored when out of range); before the sheet is shown
    // it names the page selected first.
    void SetActivePage(int index);
    // Text of the closing button (default "OK"; the client manager sets text 204).
    void SetCloseButtonText(const QString& text);
    QPushButton* closeButton() const { return m_close; }
    QTabWidget* tabWidget() const { return m_tabs; }

    // Sheet initialisation, run once when the shown sheet is first exposed (mapped by the
    // window system at its own size and painted), so that what the first page's reload shows
    // stands over it: the "&About..." entry (context menu, F1 and a button beside the closing
    // one), the icon, the sheet registered as the application's main window, the start step,
    // the keep-alive timer started, and the first page activated. Idempotent; exposed so
    // tests can run it without showing.
    void InitSheet();
    // The program's part of the start that needs the window, run once by InitSheet before
    // the first page is activated (the client manager opens its session there; it may
    // choose the page selected first).
    void SetStartStep(std::function<void()> step) { m_startStep = std::move(step); }

    // The clear command of the error reporters: OnClear of page index, or of every page
    // for a negative index; an index without a page clears nothing.
    void ClearPages(int page);

    // Keep-alive timer 100. StartKeepAlive (re)starts it with KeepAlivePeriodMs();
    // StopKeepAlive stops it; both harmless when repeated. A tick that comes while the
    // program waits for the server (offthread.h WaitingForServer) runs once that wait is
    // over, unless the timer was stopped meanwhile.
    void StartKeepAlive();
    void StopKeepAlive();
    bool IsKeepAliveActive() const { return m_timerId != 0; }
    // Period in ms: the configuration's keep-alive seconds x 1000; 20 s when the
    // configuration holds no positive value (none loaded); at most INT_MAX.
    int KeepAlivePeriodMs() const;
    // One timer tick: without a session nothing; else "//NOP" through tsc_keepalive,
    // its answer taken, dispatched and released; a failure goes to ReportError with the
    // active page's index and "tsc_keepalive() failed.".
    void OnKeepAliveTick();

    // Reports a failed library call (code negative; a positive 11 counts as "any other"):
    // stops the keep-alive timer; when the main window is the sheet clears page
    // (negative: every page); shows the warning chosen by code for the program's table
    // (titled with the application title); abandons the session with tsc_abort and
    // forgets it; restarts the timer. trace names the failed call and is never shown.
    // Works without a sheet (then only the message is shown and the session dropped).
    static void ReportError(int code, int page, const char* trace);
    // Reports a server answer with status 300 or more: as ReportError, but the message
    // is chosen by summary's status and the session stays open. summary may be null
    // (then status 0: message 105).
    static void ReportStatus(const tsc_response_summary* summary, int page, const char* trace);
    // The same, by status number.
    static void ReportStatusCode(int status, int page, const char* trace);

    // Scope guard: stops the keep-alive timer of the application's main sheet (if any)
    // for its lifetime and restarts it at the end when it was running.
    class KeepAlivePause {
    public:
        KeepAlivePause();
        ~KeepAlivePause();
        KeepAlivePause(const KeepAlivePause&) = delete;
        KeepAlivePause& operator=(const KeepAlivePause&) = delete;

    private:
        QPointer<CMainPropertySheet> m_sheet;
        bool m_wasActive = false;
    };

signals:
    // A page became active (after its OnSetActive).
    void pageActivated(int index);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void done(int result) override;

private:
    void ActivatePage(int index);
    // Tab walks the tab bar, the pages' controls, then the buttons.
    void OrderTabs();
    // A page built when needed has just been built: it takes its place in the tab order, and
    // the focus that moved to its empty place moves on to its first control.
    void PageBuilt(QWidget* place, CPropertyPage* page);

    QTabWidget* m_tabs = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QPushButton* m_close = nullptr;
    int m_timerId = 0;
    int m_firstPage = 0;
    bool m_initialised = false;
    bool m_initialising = false;
    // A close asked for while the sheet initialises: done once the start is over (the
    // modal loop that would end may not run yet).
    int m_closeAfterStart = -1;
    std::function<void()> m_startStep;
    // A tick that fell into a wait for the server: it runs once the wait is over.
    void RunDeferredKeepAlive();
    bool m_keepAliveDeferred = false;
};
