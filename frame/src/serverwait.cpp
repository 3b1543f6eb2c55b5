// The window thread's wait for the licence server: the nested event loop, the input it
// refuses meanwhile and the busy state it shows after a moment.
#include "tesk/frame/serverwait.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <utility>

#include "tesk/frame/texts.h"
#include "tesk/frame/toolapp.h"

namespace {

// How often the seconds are brought up to date.
constexpr int kElapsedTickMs = 250;

// Swallows user input to every window of the program but the busy state for its lifetime,
// so that nothing the user does meanwhile acts now or afterwards. Painting, timers and the
// window manager's messages go on. Closing is left alone: Qt delivers a close the program
// asks for itself as the window manager's, and once the busy state shows, the window system
// refuses the window manager's close for the windows it blocks.
class CInputBlock : public QObject {
public:
    CInputBlock() { qApp->installEventFilter(this); }
    ~CInputBlock() override { qApp->removeEventFilter(this); }
    CInputBlock(const CInputBlock&) = delete;
    CInputBlock& operator=(const CInputBlock&) = delete;

    // The window whose input passes (the busy state).
    void Allow(QWidget* window) { m_allowed = window; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::Drop:
            return !Allowed(watched);
        default:
            return false;
        }
    }

private:
    bool Allowed(QObject* watched) const {
        if (!m_allowed)
            return false;
        if (auto* widget = qobject_cast<QWidget*>(watched))
            return widget->window() == m_allowed;
        if (auto* window = qobject_cast<QWindow*>(watched))
            return window == m_allowed->windowHandle();
        return false;
    }

    QPointer<QWidget> m_allowed;
};

// The window the busy state stands over: the active modal dialog, the active window, or the
// program's main window, when shown.
QWidget* WaitingWindow() {
    for (QWidget* w : {QApplication::activeModalWidget(), QApplication::activeWindow(),
                       CToolApp::Instance() ? CToolApp::Instance()->mainWindow() : nullptr})
        if (w && w->isVisible())
            return w->window();
    return nullptr;
}

} // namespace

CServerWaitDialog::CServerWaitDialog(const QString& server, const QElapsedTimer& elapsed,
                                     QWidget* parent)
    : QDialog(parent), m_elapsed(elapsed) {
    setObjectName(QStringLiteral("serverWaitDialog"));
    if (CToolApp* app = CToolApp::Instance())
        setWindowTitle(app->title());
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* text = new QLabel(LoadText(kTextWaitingForServer).arg(server), this);
    text->setObjectName(QStringLiteral("serverWaitLabel"));
    m_seconds = new QLabel(this);
    m_seconds->setObjectName(QStringLiteral("serverWaitSecondsLabel"));
    m_cancel = new QPushButton(LoadText(kTextCancel), this);
    m_cancel->setObjectName(QStringLiteral("serverWaitCancelButton"));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(m_seconds);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_tick = new QTimer(this);
    m_tick->setInterval(kElapsedTickMs);
    connect(m_tick, &QTimer::timeout, this, &CServerWaitDialog::ShowElapsed);
    m_tick->start();
    ShowElapsed();
}

CServerWaitDialog::~CServerWaitDialog() = default;

void CServerWaitDialog::ShowElapsed() {
    m_seconds->setText(LoadText(kTextWaitSeconds).arg(m_elapsed.elapsed() / 1000));
}

bool CBusyWaitPresenter::CanWait() const {
    const auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

bool CBusyWaitPresenter::Wait(CCallLink& link, const QString& server) {
    ++m_busyGeneration;
    if (!m_blocked.isValid())
        m_blocked.start();
    const qint64 budget = kBlockingMs - m_blocked.elapsed();
    if (budget > 0 && link.WaitFinished(static_cast<int>(budget))) {
        // The thread answers again once it next handles its queued events, in whatever loop.
        if (!m_answerMarked) {
            m_answerMarked = true;
            QMetaObject::invokeMethod(
                qApp,
                [this] {
                    m_answerMarked = false;
                    m_blocked.invalidate();
                },
                Qt::QueuedConnection);
        }
        if (m_busySince.isValid())
            EndBusyLater();
        return true;
    }
    QEventLoop loop;
    bool finished = false;
    link.Attach(&loop, [&finished, &loop] {
        finished = true;
        loop.quit();
    });
    CInputBlock block;
    if (!m_busySince.isValid())
        m_busySince.start();
    auto showBusy = [&] {
        if (m_busy && m_busyServer != server)
            EndBusy();
        if (!m_busySince.isValid())
            m_busySince.start();
        if (!m_busy) {
            if (!m_cursor)
                QApplication::setOverrideCursor(Qt::WaitCursor);
            m_cursor = true;
            m_busy = new CServerWaitDialog(server, m_busySince, WaitingWindow());
            m_busyServer = server;
        }
        block.Allow(m_busy);
        QObject::connect(m_busy, &QDialog::rejected, &loop, &QEventLoop::quit);
        m_busy->show();
    };
    QTimer delay;
    delay.setSingleShot(true);
    if (m_busy) {
        showBusy();
    } else {
        QObject::connect(&delay, &QTimer::timeout, &loop, showBusy);
        delay.start(static_cast<int>(std::max<qint64>(0, kBusyDelayMs - m_busySince.elapsed())));
    }
    loop.exec();
    m_blocked.invalidate();
    link.Detach();
    if (finished) {
        // Hidden with the answer; the next wait of the same handler shows it again at once,
        // its count going on.
        if (m_busy)
            m_busy->hide();
        EndBusyLater();
    } else {
        EndBusy(); // cancelled: the state goes at once
    }
    return finished;
}

void CBusyWaitPresenter::EndBusyLater() {
    QMetaObject::invokeMethod(
        &m_context,
        [this, generation = m_busyGeneration] {
            if (generation == m_busyGeneration)
                EndBusy();
        },
        Qt::QueuedConnection);
}

void CBusyWaitPresenter::EndBusy() {
    delete m_busy.data();
    if (std::exchange(m_cursor, false))
        QApplication::restoreOverrideCursor();
    m_busySince.invalidate();
}

CBusyWaitPresenter::~CBusyWaitPresenter() {
    // A window cannot go after its application; at the process's end it goes with it.
    if (QCoreApplication::instance())
        delete m_busy.data();
}
