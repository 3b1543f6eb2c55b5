// The configuration dialog of the configuration utility.
#include "tesk/cnfg/serverconfigdialog.h"

#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <unistd.h>

#include "fieldtext.h"
#include "tesk/cnfg/debugconfigdialog.h"
#include "tesk/cnfg/texts.h"
#include "tesk/config.h"
#include "tesk/errors.h"
#include "tesk/frame/encoding.h"
#include "tesk/frame/fields.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/settings.h"
#include "tesk/frame/siblings.h"
#include "tesk/frame/texts.h"
#include "tesk/frame/version.h"

namespace tesk::cnfg {

namespace {

constexpr std::size_t kHostLimit = TSC_CONFIG_SERVER_SIZE - 1;
constexpr std::size_t kPortLimit = TSC_CONFIG_PORT_SIZE - 1;

// Shows the busy cursor for the life of the object, or until Restore.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { Restore(); }
    void Restore() {
        if (m_on)
            QApplication::restoreOverrideCursor();
        m_on = false;
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool m_on = true;
};

// Puts the server list and the port into the configuration; the unused slots are
// emptied.
void StoreServers(tsc_config* config, const QByteArrayList& servers, const QByteArray& port) {
    for (int i = 0; i < TSC_CONFIG_MAX_SERVERS; ++i)
        CopyBytes(config->servers[i], sizeof config->servers[i],
                  i < servers.size() ? servers.at(i) : QByteArray());
    config->server_count = static_cast<int>(servers.size());
    CopyBytes(config->port, sizeof config->port, port);
}

// The debug mode: the per-user setting "idebug" of section "Settings" is a non-empty
// text naming an existing file that this user may read and write.
bool DebugModeSetting() {
    const QString path = GetProfileString(QStringLiteral("Settings"), QStringLiteral("idebug"));
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return false;
    return ::access(LocalBytes(path).constData(), R_OK | W_OK) == 0;
}

} // namespace

CServerConfigDialog::CServerConfigDialog(tsc_config* config, const QByteArray& path,
                                         quintptr callerWindow, QWidget* parent)
    : QDialog(parent), m_config(config), m_path(path), m_caller(callerWindow) {
    // Title and icon; the "&About..." entry follows once the layout stands.
    setObjectName(QStringLiteral("serverConfigDialog"));
    setWindowTitle(LoadText(kTextTitle));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    const QIcon icon = QApplication::windowIcon();
    setWindowIcon(icon.isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : icon);

    auto field = [this](const QString& name, int limit) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setMaxLength(limit);
        edit->installEventFilter(this);
        return edit;
    };
    auto label = [this](unsigned id, QWidget* buddy) {
        auto* l = new QLabel(LoadText(id), this);
        l->setBuddy(buddy);
        return l;
    };
    auto button = [this](unsigned id, const char* name) {
        auto* b = new QPushButton(LoadText(id), this);
        b->setObjectName(QLatin1String(name));
        return b;
    };

    auto* masterGroup = new QGroupBox(LoadText(kTextMasterGroup), this);
    masterGroup->setObjectName(QStringLiteral("masterGroupBox"));
    m_master = field(QStringLiteral("masterHostEdit"), static_cast<int>(kHostLimit));
    m_port = field(QStringLiteral("portEdit"), static_cast<int>(kPortLimit));
    QPushButton* detectMaster = button(kTextDetectMaster, "detectMasterButton");
    auto* masterGrid = new QGridLayout(masterGroup);
    masterGrid->addWidget(label(kTextHost, m_master), 0, 0);
    masterGrid->addWidget(m_master, 0, 1);
    masterGrid->addWidget(detectMaster, 0, 2);
    masterGrid->addWidget(label(kTextPort, m_port), 1, 0);
    masterGrid->addWidget(m_port, 1, 1);
    masterGrid->setColumnStretch(1, 1);

    auto* slaveGroup = new QGroupBox(LoadText(kTextSlaveGroup), this);
    slaveGroup->setObjectName(QStringLiteral("slaveGroupBox"));
    auto* slaveGrid = new QGridLayout(slaveGroup);
    for (int i = 0; i < TSC_CONFIG_SLAVES; ++i) {
        m_slaves[i] =
            field(QStringLiteral("slave%1HostEdit").arg(i + 1), static_cast<int>(kHostLimit));
        slaveGrid->addWidget(label(kTextHost1 + static_cast<unsigned>(i), m_slaves[i]), i, 0);
        slaveGrid->addWidget(m_slaves[i], i, 1);
    }
    QPushButton* detectSlaves = button(kTextDetectSlaves, "detectSlavesButton");
    slaveGrid->addWidget(detectSlaves, 0, 2);
    slaveGrid->setColumnStretch(1, 1);
    // Both groups keep their fields in one column.
    const int labelWidth = std::max(masterGrid->itemAtPosition(0, 0)->widget()->sizeHint().width(),
                                    slaveGrid->itemAtPosition(0, 0)->widget()->sizeHint().width());
    masterGrid->setColumnMinimumWidth(0, labelWidth);
    slaveGrid->setColumnMinimumWidth(0, labelWidth);
    const int buttonWidth =
        std::max(detectMaster->sizeHint().width(), detectSlaves->sizeHint().width());
    detectMaster->setMinimumWidth(buttonWidth);
    detectSlaves->setMinimumWidth(buttonWidth);

    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("hintLabel"));
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_hint->setFrameShape(QFrame::StyledPanel);
    m_hint->setMargin(4);
    m_hint->setMinimumHeight(m_hint->fontMetrics().lineSpacing() * 4 + 8);
    m_hint->setMinimumWidth(LetterWidth(m_hint->fontMetrics()) * 64);

    QPushButton* debug = button(kTextDebug, "debugButton");
    QPushButton* diagnostics = button(kTextDiagnostics, "diagnosticsButton");
    QPushButton* cancel = button(kTextCancel, "cancelButton");
    QPushButton* ok = button(kTextOk, "okButton");
    ok->setDefault(true);

    connect(detectMaster, &QPushButton::clicked, this, [this] { DetectMaster(); });
    connect(detectSlaves, &QPushButton::clicked, this, [this] { DetectSlaves(); });
    connect(debug, &QPushButton::clicked, this, &CServerConfigDialog::OpenDebug);
    connect(diagnostics, &QPushButton::clicked, this, [this] { RunDiagnostics(); });
    connect(cancel, &QPushButton::clicked, this, &CServerConfigDialog::reject);
    connect(ok, &QPushButton::clicked, this, &CServerConfigDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(debug);
    buttons->addWidget(diagnostics);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(masterGroup);
    layout->addWidget(slaveGroup);
    layout->addWidget(m_hint);
    layout->addLayout(buttons);

    // Tab walks the dialog as it reads: row by row, the buttons from left to right.
    const QList<QWidget*> tabOrder = {m_master,     detectMaster, m_port,      m_slaves[0],
                                      detectSlaves, m_slaves[1],  m_slaves[2], debug,
                                      diagnostics,  ok,           cancel};
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder.at(i - 1), tabOrder.at(i));

    InstallAboutEntry(this);

    // The port and as many hosts as the configuration counts, master first.
    SetFieldBytes(m_port, BufferBytes(m_config->port));
    const QList<QLineEdit*> hosts = HostFields();
    const int count = std::clamp(m_config->server_count, 0, static_cast<int>(hosts.size()));
    for (int i = 0; i < count; ++i)
        SetFieldBytes(hosts.at(i), BufferBytes(m_config->servers[i]));

    m_debugMode = DebugModeSetting();
    debug->setVisible(m_debugMode);
    debug->setEnabled(m_debugMode);

    // From now on a field that loses the focus may clear the hint (eventFilter).
    m_opened = true;
}

CServerConfigDialog::~CServerConfigDialog() {
    // Focus changes while the children go must not reach the hint logic.
    m_port->removeEventFilter(this);
    for (QLineEdit* field : HostFields())
        field->removeEventFilter(this);
}

unsigned CServerConfigDialog::HintOf(const QObject* field) const {
    if (field == m_port)
        return kTextHintPort;
    if (field == m_master)
        return kTextHintMaster;
    for (int i = 0; i < TSC_CONFIG_SLAVES; ++i)
        if (field == m_slaves[i])
            return kTextHintSlave1 + static_cast<unsigned>(i);
    return 0;
}

QList<QLineEdit*> CServerConfigDialog::HostFields() const {
    return {m_master, m_slaves[0], m_slaves[1], m_slaves[2]};
}

QByteArrayList CServerConfigDialog::ServerList() const {
    QByteArrayList servers;
    for (QLineEdit* field : HostFields()) {
        const QByteArray host = FieldBytes(field, true);
        if (host.isEmpty())
            break;
        servers.append(CutBytes(host, kHostLimit));
    }
    return servers;
}

QString CServerConfigDialog::hintText() const {
    return m_hint->text();
}

void CServerConfigDialog::SetSearchTiming(int waits, int waitMs) {
    m_searchWaits = waits;
    m_searchWaitMs = waitMs;
}

void CServerConfigDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_placed) {
        m_placed = true;
        CenterOnCaller(this, m_caller);
    }
}

bool CServerConfigDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (const unsigned id = HintOf(watched))
            m_hint->setText(LoadText(id));
    } else if (event->type() == QEvent::FocusOut && m_opened) {
        // The field that gets the focus shows its own hint; elsewhere the hint goes.
        QWidget* next = QApplication::focusWidget();
        if (!HintOf(next))
            m_hint->clear();
    }
    return QDialog::eventFilter(watched, event);
}

int CServerConfigDialog::Save() {
    BusyCursor busy;
    const QByteArrayList servers = ServerList();
    const QByteArray port = CutBytes(FieldBytes(m_port), kPortLimit);
    if (port.isEmpty())
        return 1;
    StoreServers(m_config, servers, port);

    int code = TSC_E_UNKNOWN;
    if (!m_path.isEmpty() && !servers.isEmpty())
        code = tsc_config_write(m_path.constData(), m_config);
    busy.Restore();
    if (code == 0) {
        RaiseCaller(m_caller);
        QDialog::accept();
        return 0;
    }
    ShowMessage(this, QMessageBox::Warning,
                LoadText(kTextSaveError)
                    .arg(LocalText(m_path), QString::number(code), LocalText(tsc_strerror(code))));
    return code;
}

void CServerConfigDialog::accept() {
    Save();
}

void CServerConfigDialog::reject() {
    RaiseCaller(m_caller);
    QDialog::reject();
}

int CServerConfigDialog::RunDiagnostics() {
    const auto saved = std::make_unique<tsc_config>(*m_config);
    const QByteArrayList servers = ServerList();
    const QByteArray port = CutBytes(FieldBytes(m_port), kPortLimit);
    StoreServers(m_config, servers, port);
    const int result = RunSibling(this, QString::fromLatin1(kDiagToolProgram),
                                  DiagToolArguments(this, port, servers));
    *m_config = *saved;
    activateWindow();
    return result;
}

int CServerConfigDialog::DetectMaster() {
    return RunSearch(true);
}

int CServerConfigDialog::DetectSlaves() {
    return RunSearch(false);
}

int CServerConfigDialog::RunSearch(bool master) {
    SearchRecord record;
    QByteArray port = FieldBytes(m_port);
    if (port.isEmpty())
        port = kDefaultSearchPort;
    record.port = CutBytes(port, kPortLimit).toStdString();

    std::unique_ptr<CSearchDialog> dialog;
    if (master)
        dialog = std::make_unique<CSearchMasterDialog>(record, m_searchWaits, this, m_searchWaitMs);
    else
        dialog = std::make_unique<CSearchSlaveDialog>(record, m_searchWaits, this, m_searchWaitMs);
    const int result = dialog->exec();
    dialog.reset();

    if (result == CSearchDialog::kResultFound) {
        if (master) {
            SetFieldBytes(m_master,
                          QByteArray::fromStdString(record.hosts[TSC_CONFIG_MASTER_SLOT]));
        } else {
            // Slave i sits in slot i of the record; slaves not found empty their fields.
            for (int i = 1; i <= TSC_CONFIG_SLAVES; ++i) {
                const std::string& host = record.hosts[static_cast<std::size_t>(i)];
                SetFieldBytes(m_slaves[i - 1],
                              i < record.count ? QByteArray::fromStdString(host) : QByteArray());
            }
        }
        SetFieldBytes(m_port, QByteArray::fromStdString(record.port));
    } else if (result != CSearchDialog::kResultAborted) {
        ShowMessage(this, QMessageBox::Warning, LoadText(kTextDetectFailed));
    }
    return result;
}

void CServerConfigDialog::OpenDebug() {
    CDebugConfigDialog dialog(m_config, this);
    dialog.exec();
}

} // namespace tesk::cnfg
