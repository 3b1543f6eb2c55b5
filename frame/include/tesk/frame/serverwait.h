// How a window program waits for the licence server. While a call runs on the session's
// worker, the window thread waits for it as for a plain call only as long as a window may
// go unanswered unnoticed (kBlockingMs, counted across the calls of one handler); then it runs
// an event loop: the windows keep painting and answering the window manager, the program takes
// no user input, and after kBusyDelayMs the busy cursor and a small state name the server,
// count the seconds and offer Cancel.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include "tesk/frame/offthread.h"

class QLabel;
class QPushButton;
class QTimer;

// The state shown while the program waits: "Waiting for the licence server %1..." with the
// server, the seconds waited so far and a Cancel button (which rejects the dialog, as Escape
// and the window's close button do).
class CServerWaitDialog : public QDialog {
    Q_OBJECT
public:
    // server: as shown; the seconds count from elapsed's start.
    CServerWaitDialog(const QString& server, const QElapsedTimer& elapsed,
                      QWidget* parent = nullptr);
    ~CServerWaitDialog() override;

    QPushButton* cancelButton() const { return m_cancel; }

private:
    void ShowElapsed();

    QElapsedTimer m_elapsed;
    QLabel* m_seconds = nullptr;
    QPushButton* m_cancel = nullptr;
    QTimer* m_tick = nullptr;
};

// The presenter the window programs install (CToolApp does): waits in a nested event loop on
// the application's thread, input to every window but the busy state swallowed. The busy state
// of one handler's waits (a reload's requests one after another) is one: shown once the handler
// has waited kBusyDelayMs in all, counting its seconds from the first wait; hidden with each
// answer, shown again at once by the handler's next wait, and ended when the thread returns to
// its event loop, so that its count does not start again with each request.
class CBusyWaitPresenter : public IServerWaitPresenter {
public:
    // How long the window thread may go without answering before a wait runs an event loop:
    // calls that answer at once (the usual case) run as plain calls, with nothing else
    // happening in between, as long as together they take no longer than this.
    static constexpr int kBlockingMs = 50;
    // How long a wait runs before it shows itself.
    static constexpr int kBusyDelayMs = 500;

    bool CanWait() const override;
    bool Wait(CCallLink& link, const QString& server) override;

private:
    // Ends the busy state once the thread next handles its queued events, unless another wait
    // has begun by then.
    void EndBusyLater();
    void EndBusy();

    // Since when the window thread has answered nothing (invalid: it has since).
    QElapsedTimer m_blocked;
    bool m_answerMarked = false;
    // The busy state of the waits in progress: since the first of them, the state shown (null
    // before kBusyDelayMs) and the server it names; counted up by each wait, so that an end
    // queued by one wait does not end the next.
    QElapsedTimer m_busySince;
    // Guarded: its parent window may go first.
    QPointer<CServerWaitDialog> m_busy;
    QString m_busyServer;
    int m_busyGeneration = 0;
    bool m_cursor = false;
    // Receives the queued ends; they go with the presenter.
    QObject m_context;

public:
    ~CBusyWaitPresenter() override;
};
