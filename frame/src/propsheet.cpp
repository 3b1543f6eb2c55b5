// Main property sheet: pages in tabs, keep-alive timer 100 and the error reporters.
#include "tesk/frame/propsheet.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <limits>
#include <utility>

#include "tesk/frame/exchange.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/offthread.h"
#include "tesk/frame/texts.h"
#include "tesk/frame/toolapp.h"
#include "tesk/frame/version.h"
#include "tesk/tesk.h"

namespace {

constexpr int kDefaultKeepAliveSeconds = 20;
// How long a shown sheet waits to be exposed before it initialises all the same (a window
// system that does not expose a window it was asked to show, for example minimised).
constexpr int kExposeWaitMs = 1000;

// The place of a page built when it is first needed, in the sheet's tabs: empty until then,
// and then holding the page edge to edge.
class CPagePlace : public QWidget {
public:
    CPagePlace(std::function<CPropertyPage*()> build,
               std::function<void(QWidget*, CPropertyPage*)> built)
        : m_build(std::move(build)), m_built(std::move(built)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

    CPropertyPage* page() const { return m_page; }

    CPropertyPage* Build() {
        if (m_page || !m_build)
            return m_page;
        m_page = std::exchange(m_build, nullptr)();
        if (!m_page)
            return nullptr;
        layout()->addWidget(m_page);
        if (isVisible())
            m_page->show();
        if (m_built)
            m_built(this, m_page);
        return m_page;
    }

private:
    std::function<CPropertyPage*()> m_build;
    std::function<void(QWidget*, CPropertyPage*)> m_built;
    CPropertyPage* m_page = nullptr;
};

ReportTable CurrentTable() {
    CToolApp* app = CToolApp::Instance();
    return app ? app->program().reportTable : ReportTable::kClientManager;
}

} // namespace

CPropertyPage::CPropertyPage(QWidget* parent) : QWidget(parent) {}
CPropertyPage::~CPropertyPage() = default;
// The page hooks do nothing by default; the sheet calls them on activation, on clearing and on
// closing.
void CPropertyPage::OnSetActive() {}
void CPropertyPage::OnClear() {}
void CPropertyPage::OnSheetClosing() {}

CMainPropertySheet::CMainPropertySheet(const QString& caption, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("mainPropertySheet"));
    setWindowTitle(caption);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("pagesTabWidget"));
    m_buttons = new QDialogButtonBox(this);
    // Only one closing button: the sheet has no Cancel and no Apply.
    m_close = m_buttons->addButton(LoadText(kTextOk), QDialogButtonBox::AcceptRole);
    m_close->setObjectName(QStringLiteral("closeButton"));
    m_close->setDefault(true);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(m_buttons);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_initialised)
            ActivatePage(index);
    });
}

CMainPropertySheet::~CMainPropertySheet() {
    StopKeepAlive();
    if (CToolApp* app = CToolApp::Instance(); app && app->mainWindow() == this)
        app->SetMainWindow(nullptr);
}

int CMainPropertySheet::AddPage(CPropertyPage* page, const QString& title) {
    return m_tabs->addTab(page, title);
}

int CMainPropertySheet::AddPage(std::function<CPropertyPage*()> build, const QString& title) {
    auto* place = new CPagePlace(std::move(build),
                                 [this](QWidget* p, CPropertyPage* page) { PageBuilt(p, page); });
    return m_tabs->addTab(place, title);
}

int CMainPropertySheet::GetPageCount() const {
    return m_tabs->count();
}

CPropertyPage* CMainPropertySheet::GetPage(int index) const {
    QWidget* w = m_tabs->widget(index);
    if (auto* place = dynamic_cast<CPagePlace*>(w))
        return place->Build();
    return qobject_cast<CPropertyPage*>(w);
}

CPropertyPage* CMainPropertySheet::BuiltPage(int index) const {
    QWidget* w = m_tabs->widget(index);
    if (auto* place = dynamic_cast<CPagePlace*>(w))
        return place->page();
    return qobject_cast<CPropertyPage*>(w);
}

void CMainPropertySheet::PageBuilt(QWidget* place, CPropertyPage* page) {
    if (!m_initialised && !m_initialising)
        return; // InitSheet orders the tabs of every page built by then
    OrderTabs();
    if (focusWidget() != place)
        return;
    // As the tabs move the focus onto a page they show: its first control in the tab order.
    for (QWidget* w = place->nextInFocusChain(); w != place; w = w->nextInFocusChain())
        if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
            !w->focusProxy() && w->isVisibleTo(w->window()) && w->isEnabled()) {
            w->setFocus();
            return;
        }
}

int CMainPropertySheet::GetActiveIndex() const {
    return m_initialised ? m_tabs->currentIndex() : m_firstPage;
}

void CMainPropertySheet::SetActivePage(int index) {
    if (index < 0 || index >= m_tabs->count())
        return;
    if (!m_initialised) {
        m_firstPage = index;
        return;
    }
    m_tabs->setCurrentIndex(index);
}

void CMainPropertySheet::SetCloseButtonText(const QString& text) {
    m_close->setText(text);
}

void CMainPropertySheet::InitSheet() {
    if (m_initialised || m_initialising)
        return;
    m_initialising = true;
    if (QWindow* window = windowHandle())
        window->removeEventFilter(this);
    InstallAboutEntry(this, m_buttons);
    OrderTabs();
    if (!QApplication::windowIcon().isNull())
        setWindowIcon(QApplication::windowIcon());
    if (CToolApp* app = CToolApp::Instance())
        app->SetMainWindow(this);
    if (std::function<void()> step = std::exchange(m_startStep, nullptr))
        step();
    m_initialised = true;
    StartKeepAlive();
    const int first = m_firstPage >= 0 && m_firstPage < m_tabs->count() ? m_firstPage : 0;
    if (m_tabs->count() > 0) {
        if (m_tabs->currentIndex() == first)
            ActivatePage(first);
        else
            m_tabs->setCurrentIndex(first); // activates through currentChanged
    }
    m_initialising = false;
    if (m_closeAfterStart >= 0)
        QMetaObject::invokeMethod(
            this, [this, result = std::exchange(m_closeAfterStart, -1)] { done(result); },
            Qt::QueuedConnection);
}

void CMainPropertySheet::OrderTabs() {
    // The tab bar, then each page's controls in the page's own order, then the buttons as
    // they stand from left to right.
    QList<QWidget*> order{m_tabs->tabBar()};
    for (int i = 0; i < m_tabs->count(); ++i) {
        QWidget* page = m_tabs->widget(i);
        for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain())
            if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus))
                order << w;
    }
    for (QAbstractButton* button : m_buttons->buttons())
        if (button->objectName() == QLatin1String("aboutButton"))
            order << button;
    order << m_close;
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
}

void CMainPropertySheet::ActivatePage(int index) {
    if (CPropertyPage* page = GetPage(index)) {
        page->OnSetActive();
        emit pageActivated(index);
    }
}

void CMainPropertySheet::setVisible(bool visible) {
    QDialog::setVisible(visible);
    if (!visible || m_initialised || m_initialising || !isVisible())
        return;
    // The window system's answer to the mapping, when it is there already: no timer and no
    // input runs before the sheet has initialised.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::X11ExcludeTimers);
}

void CMainPropertySheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous() || m_initialised || m_initialising)
        return;
    // Not yet mapped: the sheet initialises on its first exposure (eventFilter).
    if (QWindow* window = windowHandle())
        window->installEventFilter(this);
    QTimer::singleShot(kExposeWaitMs, this, [this] { InitSheet(); });
}

bool CMainPropertySheet::eventFilter(QObject* watched, QEvent* event) {
    QWindow* window = windowHandle();
    if (watched == window && event->type() == QEvent::Expose && window->isExposed() &&
        !m_initialised && !m_initialising) {
        window->removeEventFilter(this);
        // The exposure is delivered first, so the sheet stands painted at its own size
        // before the first reload waits for the server; the reload then runs right here,
        // within the event loop pass that mapped the window.
        static_cast<QObject*>(window)->event(event);
        InitSheet();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CMainPropertySheet::done(int result) {
    if (m_initialising) {
        m_closeAfterStart = result;
        return;
    }
    StopKeepAlive();
    // A page never built has nothing to close.
    for (int i = 0; i < m_tabs->count(); ++i)
        if (CPropertyPage* page = BuiltPage(i))
            page->OnSheetClosing();
    QDialog::done(result);
}

int CMainPropertySheet::KeepAlivePeriodMs() const {
    int seconds = 0;
    if (CToolApp* app = CToolApp::Instance(); app && app->config())
        seconds = app->config()->keepalive;
    if (seconds <= 0)
        seconds = kDefaultKeepAliveSeconds;
    // A period beyond what a timer can hold (about 24 days) waits as long as one can.
    return static_cast<int>(std::min<long long>(seconds * 1000LL, std::numeric_limits<int>::max()));
}

void CMainPropertySheet::StartKeepAlive() {
    StopKeepAlive();
    m_timerId = startTimer(KeepAlivePeriodMs());
}

void CMainPropertySheet::StopKeepAlive() {
    if (m_timerId)
        killTimer(m_timerId);
    m_timerId = 0;
    m_keepAliveDeferred = false;
}

void CMainPropertySheet::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timerId) {
        QDialog::timerEvent(event);
        return;
    }
    if (!WaitingForServer()) {
        OnKeepAliveTick();
        return;
    }
    // The session is busy with the exchange waited for: the tick follows it, as a timer
    // message would follow a call that blocked the window thread.
    if (!m_keepAliveDeferred) {
        m_keepAliveDeferred = true;
        RunAfterServerWait(this, [this] { RunDeferredKeepAlive(); });
    }
}

void CMainPropertySheet::RunDeferredKeepAlive() {
    if (!m_keepAliveDeferred)
        return;
    // Another wait may have begun before this came round.
    if (WaitingForServer()) {
        RunAfterServerWait(this, [this] { RunDeferredKeepAlive(); });
        return;
    }
    m_keepAliveDeferred = false;
    if (m_timerId)
        OnKeepAliveTick();
}

void CMainPropertySheet::OnKeepAliveTick() {
    CToolApp* app = CToolApp::Instance();
    if (!app || !app->session())
        return;
    ServerAnswer keepalive = app->CallServer([](tsc_session* s) { return tsc_keepalive(s); });
    if (keepalive.rc != 0) {
        ReportError(keepalive.rc, GetActiveIndex(), "tsc_keepalive() failed.");
        return;
    }
    // The answer is taken and dispatched only to keep the queue empty; its status is
    // not looked at.
    CExchange answer;
    answer.Take(std::move(keepalive));
}

void CMainPropertySheet::ClearPages(int page) {
    // A page never built is as empty as a cleared one.
    if (page < 0) {
        for (int i = 0; i < m_tabs->count(); ++i)
            if (CPropertyPage* p = BuiltPage(i))
                p->OnClear();
    } else if (CPropertyPage* p = BuiltPage(page)) {
        p->OnClear();
    }
}

namespace {

// Shared steps of both reporters: the timer paused while the pages are cleared and the
// box is open, then restarted with the configuration's period.
template <typename Middle> void Report(int page, unsigned messageId, Middle&& afterMessage) {
    CToolApp* app = CToolApp::Instance();
    CMainPropertySheet* sheet = app ? app->mainSheet() : nullptr;
    if (sheet)
        sheet->StopKeepAlive();
    if (sheet)
        sheet->ClearPages(page);
    ShowMessage(app ? app->mainWindow() : nullptr, QMessageBox::Warning, LoadText(messageId),
                QMessageBox::Ok, QMessageBox::Ok);
    afterMessage(app);
    if (sheet)
        sheet->StartKeepAlive();
}

} // namespace

void CMainPropertySheet::ReportError(int code, int page, const char* trace) {
    Q_UNUSED(trace); // names the failed call for a debugger; never shown or stored
    Report(page, ErrorMessageId(CurrentTable(), code), [](CToolApp* app) {
        if (app)
            app->AbortSession();
    });
}

void CMainPropertySheet::ReportStatus(const tsc_response_summary* summary, int page,
                                      const char* trace) {
    ReportStatusCode(summary ? summary->status : 0, page, trace);
}

void CMainPropertySheet::ReportStatusCode(int status, int page, const char* trace) {
    Q_UNUSED(trace);
    Report(page, StatusMessageId(CurrentTable(), status), [](CToolApp*) {});
}

CMainPropertySheet::KeepAlivePause::KeepAlivePause() {
    CToolApp* app = CToolApp::Instance();
    m_sheet = app ? app->mainSheet() : nullptr;
    m_wasActive = m_sheet && m_sheet->IsKeepAliveActive();
    if (m_sheet)
        m_sheet->StopKeepAlive();
}

CMainPropertySheet::KeepAlivePause::~KeepAlivePause() {
    if (m_sheet && m_wasActive)
        m_sheet->StartKeepAlive();
}
