// The diagnosis window of the server diagnostic utility.
#include "tesk/diag/diagdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QVBoxLayout>

#include "tesk/diag/texts.h"
#include "tesk/frame/encoding.h"
#include "tesk/frame/offthread.h"
#include "tesk/frame/siblings.h"
#include "tesk/frame/texts.h"
#include "tesk/frame/version.h"

namespace tesk::diag {

namespace {

// Shows the busy cursor for the life of a run: the pointer with the busy mark, as the window
// goes on taking its Close.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::BusyCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace

// One run on the worker: the report engine, whose pieces travel to the window thread through
// the link, and its outcome. Shared by the window and the job, so either may go first.
struct CDiagServerDialog::Run {
    explicit Run(CDiagServerDialog* dialog)
        : engine([this, dialog](const QString& text) {
              link.Deliver([dialog, text] { dialog->AppendReport(text); });
          }) {}
    CCallLink link;
    CDiagnosis engine;
    CDiagnosis::Outcome outcome = CDiagnosis::Outcome::kFailed;
};

CDiagServerDialog::CDiagServerDialog(const QByteArrayList& arguments, quintptr callerWindow,
                                     QWidget* parent)
    : QDialog(parent), m_caller(callerWindow) {
    setObjectName(QStringLiteral("diagServerDialog"));
    setWindowTitle(LoadText(kTextTitle));
    QIcon icon = QApplication::windowIcon();
    setWindowIcon(icon.isNull() ? style()->standardIcon(QStyle::SP_DriveNetIcon) : icon);

    auto* serverLabel = new QLabel(LoadText(kTextServerLabel), this);
    m_server = new QComboBox(this);
    m_server->setObjectName(QStringLiteral("serverComboBox"));
    m_server->setEditable(true);
    m_server->setInsertPolicy(QComboBox::NoInsert);
    m_server->setMinimumContentsLength(24);
    serverLabel->setBuddy(m_server);

    auto* portLabel = new QLabel(LoadText(kTextPortLabel), this);
    m_port = new QLineEdit(this);
    m_port->setObjectName(QStringLiteral("portEdit"));
    portLabel->setBuddy(m_port);

    auto* group = new QGroupBox(LoadText(kTextInspectionGroup), this);
    group->setObjectName(QStringLiteral("inspectionGroupBox"));
    m_type = new QCheckBox(LoadText(kTextTypeCheck), group);
    m_type->setObjectName(QStringLiteral("typeCheckBox"));
    m_connect = new QCheckBox(LoadText(kTextConnectCheck), group);
    m_connect->setObjectName(QStringLiteral("connectCheckBox"));
    m_license = new QCheckBox(LoadText(kTextLicenseCheck), group);
    m_license->setObjectName(QStringLiteral("licenseCheckBox"));
    auto* checks = new QHBoxLayout(group);
    for (QCheckBox* box : {m_type, m_connect, m_license}) {
        box->setChecked(true);
        checks->addWidget(box);
        connect(box, &QCheckBox::toggled, this, &CDiagServerDialog::UpdateDiagnoseButton);
    }
    checks->addStretch(1);

    m_diagnose = new QPushButton(LoadText(kTextDiagnoseButton), this);
    m_diagnose->setObjectName(QStringLiteral("diagnoseButton"));
    connect(m_diagnose, &QPushButton::clicked, this, [this] { Diagnose(); });
    auto* close = new QPushButton(LoadText(kTextCloseButton), this);
    close->setObjectName(QStringLiteral("closeButton"));
    // The OK key (Enter) closes the window, as the Close button does.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    m_report = new QPlainTextEdit(this);
    m_report->setObjectName(QStringLiteral("reportTextEdit"));
    m_report->setReadOnly(true);
    m_report->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_report->setMinimumSize(560, 300);

    auto* fields = new QGridLayout;
    fields->addWidget(serverLabel, 0, 0);
    fields->addWidget(m_server, 0, 1);
    fields->addWidget(portLabel, 1, 0);
    fields->addWidget(m_port, 1, 1);
    fields->addWidget(group, 2, 0, 1, 2);
    fields->setColumnStretch(1, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_diagnose);
    buttons->addWidget(close);
    buttons->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addLayout(fields, 1);
    top->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_report, 1);

    InstallAboutEntry(this);

    // The servers from the command line, the first one selected, and the port.
    m_server->clear();
    for (int i = 1; i < arguments.size(); ++i) {
        m_server->addItem(LocalText(arguments.at(i)));
        m_server->setItemData(m_server->count() - 1, arguments.at(i), kTextBytesRole);
    }
    if (m_server->count() > 0)
        m_server->setCurrentIndex(0);
    AppendReport(LoadText(kTextWelcome));
    m_port->setText(arguments.isEmpty() ? QString() : LocalText(arguments.at(0)));
}

CDiagServerDialog::~CDiagServerDialog() {
    // A run still going ends by itself on its thread, writing nowhere.
    if (m_run)
        m_run->engine.Abort();
    CCallWorker::Release(std::move(m_worker));
}

void CDiagServerDialog::AppendReport(const QString& text) {
    QTextCursor cursor(m_report->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    m_report->setTextCursor(cursor);
    m_report->ensureCursorVisible();
}

CDiagnosis::Outcome CDiagServerDialog::Diagnose() {
    const QByteArray host = ChosenHost();
    const QString port = m_port->text().trimmed();
    DiagOptions options;
    options.type = m_type->isChecked();
    options.connect = m_connect->isChecked();
    options.license = m_license->isChecked();
    if (!options.Any())
        return CDiagnosis::Outcome::kNoHost; // the button is disabled then; nothing to run

    m_report->clear();
    m_report->repaint();
    BusyCursor busy;
    // Nothing but Close acts while the run goes on; the focus comes back where it was.
    QWidget* focus = focusWidget();
    const QList<QWidget*> inputs{m_server, m_port, m_type, m_connect, m_license, m_diagnose};
    for (QWidget* w : inputs)
        w->setEnabled(false);

    auto run = std::make_shared<Run>(this);
    m_run = run;
    if (!m_worker)
        m_worker = std::make_unique<CCallWorker>();
    // The window listens before the run begins: a piece written before that would be lost.
    QEventLoop loop;
    bool finished = false;
    run->link.Attach(&loop, [&finished, &loop] {
        finished = true;
        loop.quit();
    });
    m_worker->Post([run, host, port, options] {
        if (!run->link.abandoned())
            run->outcome = run->engine.Run(host, port, options);
        run->link.Finish();
    });
    m_runLoop = &loop;
    loop.exec();
    m_runLoop = nullptr;
    m_run.reset();
    if (!finished) {
        // Closed meanwhile: the run stops writing and ends on its own thread.
        run->engine.Abort();
        run->link.Abandon();
        CCallWorker::Release(std::move(m_worker));
    } else {
        run->link.Detach();
    }

    for (QWidget* w : inputs)
        w->setEnabled(true);
    UpdateDiagnoseButton();
    if (focus)
        focus->setFocus();
    return finished ? run->outcome : CDiagnosis::Outcome::kFailed;
}

QByteArray CDiagServerDialog::ChosenHost() const {
    // The editable box gives the entry selected or, once the user typed, the typed text; an
    // entry whose text is shown goes as its bytes, whatever was typed to show it.
    const QString shown = m_server->currentText();
    int index = m_server->currentIndex();
    if (index < 0 || m_server->itemText(index) != shown)
        index = m_server->findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        const QVariant bytes = m_server->itemData(index, kTextBytesRole);
        if (bytes.isValid())
            return bytes.toByteArray().trimmed();
    }
    return LocalBytes(shown.trimmed());
}

QString CDiagServerDialog::ReportText() const {
    return m_report->toPlainText();
}

void CDiagServerDialog::UpdateDiagnoseButton() {
    m_diagnose->setEnabled(m_type->isChecked() || m_connect->isChecked() || m_license->isChecked());
}

void CDiagServerDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_placed)
        return;
    m_placed = true;
    if (m_caller != 0 && CenterOnCaller(this, m_caller))
        return;
    if (!parentWidget()) {
        if (const QScreen* screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
        }
    }
}

void CDiagServerDialog::done(int result) {
    // Closing during a run ends it: the report stops where it is and the wait is over.
    if (m_run)
        m_run->engine.Abort();
    if (m_runLoop)
        m_runLoop->quit();
    QDialog::done(result);
    if (m_caller != 0)
        RaiseCaller(m_caller);
}

} // namespace tesk::diag
