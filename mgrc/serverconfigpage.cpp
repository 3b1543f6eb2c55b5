#include "serverconfigpage.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "clientmanagerapp.h"
#include "tesk/frame/encoding.h"
#include "tesk/frame/siblings.h"
#include "tesk/frame/texts.h"
#include "tesk/tesk.h"
#include "texts.h"

namespace {

QLineEdit* ReadOnlyField(QWidget* parent, const QString& name) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setReadOnly(true);
    return field;
}

// The mark that tells a button needs administrator rights: the style's shield where it
// has one, else the desktop theme's security icon.
QIcon ElevationMark(const QWidget* widget) {
    QIcon icon = widget->style()->standardIcon(QStyle::SP_VistaShield);
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("security-high"));
    return icon;
}

} // namespace

CServerConfigPage::CServerConfigPage(QWidget* parent) : CPropertyPage(parent) {
    setObjectName(QStringLiteral("serverConfigPage"));

    auto* master = new QGroupBox(LoadText(mgrc::kTextMasterGroup), this);
    master->setObjectName(QStringLiteral("masterGroup"));
    m_hostFields[0] = ReadOnlyField(master, QStringLiteral("hostField0"));
    m_portField = ReadOnlyField(master, QStringLiteral("portField"));
    auto* hostLabel = new QLabel(LoadText(mgrc::kTextHost), master);
    hostLabel->setBuddy(m_hostFields[0]);
    auto* portLabel = new QLabel(LoadText(mgrc::kTextPort), master);
    portLabel->setBuddy(m_portField);
    auto* masterGrid = new QGridLayout(master);
    masterGrid->addWidget(hostLabel, 0, 0);
    masterGrid->addWidget(m_hostFields[0], 0, 1);
    masterGrid->addWidget(portLabel, 1, 0);
    masterGrid->addWidget(m_portField, 1, 1);
    masterGrid->setColumnStretch(1, 1);

    auto* slaves = new QGroupBox(LoadText(mgrc::kTextSlaveGroup), this);
    slaves->setObjectName(QStringLiteral("slaveGroup"));
    auto* slaveGrid = new QGridLayout(slaves);
    const unsigned slaveTexts[] = {mgrc::kTextHost1, mgrc::kTextHost2, mgrc::kTextHost3};
    for (int i = 1; i < kSlots; ++i) {
        m_hostFields[i] = ReadOnlyField(slaves, QStringLiteral("hostField%1").arg(i));
        auto* label = new QLabel(LoadText(slaveTexts[i - 1]), slaves);
        label->setBuddy(m_hostFields[i]);
        slaveGrid->addWidget(label, i - 1, 0);
        slaveGrid->addWidget(m_hostFields[i], i - 1, 1);
    }
    slaveGrid->setColumnStretch(1, 1);

    m_diagnosis = new QPushButton(LoadText(mgrc::kTextDiagnosis), this);
    m_diagnosis->setObjectName(QStringLiteral("diagnosisButton"));
    m_diagnosis->setAutoDefault(false);
    m_update = new QPushButton(LoadText(mgrc::kTextUpdateConfig), this);
    m_update->setObjectName(QStringLiteral("updateConfigButton"));
    m_update->setAutoDefault(false);
    m_update->setIcon(ElevationMark(this));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_diagnosis);
    buttons->addWidget(m_update);

    auto* column = new QVBoxLayout(this);
    column->addWidget(master);
    column->addWidget(slaves);
    column->addStretch(1);
    column->addLayout(buttons);

    connect(m_update, &QPushButton::clicked, this, [this] { UpdateConfiguration(); });
    connect(m_diagnosis, &QPushButton::clicked, this, [this] { RunDiagnosis(); });

    LoadFromConfig();
}

CServerConfigPage::~CServerConfigPage() = default;

QString CServerConfigPage::host(int slot) const {
    return slot >= 0 && slot < kSlots ? m_hosts[slot] : QString();
}

void CServerConfigPage::OnSetActive() {
    m_shown = true;
}

void CServerConfigPage::OnSheetClosing() {
    if (!m_shown)
        return;
    if (CClientManagerApp* app = CClientManagerApp::Get())
        app->SetActivePage(kServerPage);
}

void CServerConfigPage::LoadFromConfig() {
    const CToolApp* app = CToolApp::Instance();
    const tsc_config* config = app ? app->config() : nullptr;
    for (int i = 0; i < kSlots; ++i) {
        m_hosts[i] = config ? FromLocal8(config->servers[i]) : QString();
        m_hostFields[i]->setText(m_hosts[i]);
    }
    m_port = config ? FromLocal8(config->port) : QString();
    m_portField->setText(m_port);
}

void CServerConfigPage::UpdateConfiguration() {
    CToolApp* app = CToolApp::Instance();
    if (!app)
        return;
    QWidget* owner = app->mainWindow() ? app->mainWindow() : window();
    const int result = StartConfigTool(owner, ConfigToolArguments(owner, app->configPath()));
    if (result != kConfigSavedExitCode)
        return;
    // The tool saved a new configuration: show it, and let the next reload open a
    // session with it. A file that cannot be read leaves the record empty.
    if (!app->configPath().isEmpty())
        tsc_config_read(ToLocal8(app->configPath()).constData(), app->config());
    LoadFromConfig();
    if (app->session())
        app->CloseSession();
}

void CServerConfigPage::RunDiagnosis() {
    CToolApp* app = CToolApp::Instance();
    if (!app)
        return;
    const tsc_config* config = app->config();
    QStringList hosts;
    const int count = std::min(config->server_count, static_cast<int>(TSC_CONFIG_MAX_SERVERS));
    for (int i = 0; i < count; ++i)
        hosts << FromLocal8(config->servers[i]);
    QWidget* owner = app->mainWindow() ? app->mainWindow() : window();
    RunSibling(owner, QString::fromLatin1(kDiagToolProgram),
               DiagToolArguments(owner, FromLocal8(config->port), hosts));
}
