#include "tesk/mgrc/serverconfigpage.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "tesk/frame/encoding.h"
#include "tesk/frame/fields.h"
#include "tesk/frame/siblings.h"
#include "tesk/frame/texts.h"
#include "tesk/mgrc/clientmanagerapp.h"
#include "tesk/mgrc/texts.h"

namespace tesk::mgrc {

namespace {

QLineEdit* ReadOnlyField(QWidget* parent, const QString& name) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    SetReadOnlyLook(field);
    return field;
}

} // namespace

CServerConfigPage::CServerConfigPage(const tsc_config* shown, QWidget* parent)
    : CPropertyPage(parent) {
    setObjectName(QStringLiteral("serverConfigPage"));

    auto* master = new QGroupBox(LoadText(kTextMasterGroup), this);
    master->setObjectName(QStringLiteral("masterGroupBox"));
    m_hostEdits[TSC_CONFIG_MASTER_SLOT] =
        ReadOnlyField(master, QStringLiteral("hostEdit%1").arg(TSC_CONFIG_MASTER_SLOT));
    m_portEdit = ReadOnlyField(master, QStringLiteral("portEdit"));
    auto* hostLabel = new QLabel(LoadText(kTextHost), master);
    hostLabel->setBuddy(m_hostEdits[TSC_CONFIG_MASTER_SLOT]);
    auto* portLabel = new QLabel(LoadText(kTextPort), master);
    portLabel->setBuddy(m_portEdit);
    auto* masterGrid = new QGridLayout(master);
    masterGrid->addWidget(hostLabel, 0, 0);
    masterGrid->addWidget(m_hostEdits[TSC_CONFIG_MASTER_SLOT], 0, 1);
    masterGrid->addWidget(portLabel, 1, 0);
    masterGrid->addWidget(m_portEdit, 1, 1);
    masterGrid->setColumnStretch(1, 1);

    auto* slaves = new QGroupBox(LoadText(kTextSlaveGroup), this);
    slaves->setObjectName(QStringLiteral("slaveGroupBox"));
    auto* slaveGrid = new QGridLayout(slaves);
    // The slots after the master's.
    const unsigned slaveTexts[TSC_CONFIG_SLAVES] = {kTextHost1, kTextHost2, kTextHost3};
    for (int i = 0; i < TSC_CONFIG_SLAVES; ++i) {
        const int slot = TSC_CONFIG_MASTER_SLOT + 1 + i;
        m_hostEdits[slot] = ReadOnlyField(slaves, QStringLiteral("hostEdit%1").arg(slot));
        auto* label = new QLabel(LoadText(slaveTexts[i]), slaves);
        label->setBuddy(m_hostEdits[slot]);
        slaveGrid->addWidget(label, i, 0);
        slaveGrid->addWidget(m_hostEdits[slot], i, 1);
    }
    slaveGrid->setColumnStretch(1, 1);
    // The master's and the slaves' fields stand in one column.
    int labelWidth = 0;
    for (QGridLayout* grid : {masterGrid, slaveGrid})
        for (int row = 0; row < grid->rowCount(); ++row)
            labelWidth =
                std::max(labelWidth, grid->itemAtPosition(row, 0)->widget()->sizeHint().width());
    masterGrid->setColumnMinimumWidth(0, labelWidth);
    slaveGrid->setColumnMinimumWidth(0, labelWidth);

    m_diagnosis = new QPushButton(LoadText(kTextDiagnosis), this);
    m_diagnosis->setObjectName(QStringLiteral("diagnosisButton"));
    m_update = new QPushButton(LoadText(kTextUpdateConfig), this);
    m_update->setObjectName(QStringLiteral("updateConfigButton"));
    m_update->setIcon(AdministratorMark());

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

    LoadFromConfig(shown);
}

CServerConfigPage::~CServerConfigPage() = default;

void CServerConfigPage::OnSetActive() {
    m_shown = true;
}

void CServerConfigPage::OnSheetClosing() {
    if (!m_shown)
        return;
    if (CClientManagerApp* app = CClientManagerApp::Get())
        app->SetActivePage(kServerPage);
}

void CServerConfigPage::LoadFromConfig(const tsc_config* config) {
    if (!config) {
        const CClientManagerApp* app = CClientManagerApp::Get();
        config = app ? app->config() : nullptr;
    }
    // Every slot, whatever the record's server count: empty slots show empty fields.
    for (int i = 0; i < TSC_CONFIG_MAX_SERVERS; ++i)
        m_hostEdits[i]->setText(config ? LocalText(config->servers[i]) : QString());
    m_portEdit->setText(config ? LocalText(config->port) : QString());
}

void CServerConfigPage::UpdateConfiguration() {
    CClientManagerApp* app = CClientManagerApp::Get();
    if (!app)
        return;
    QWidget* owner = app->mainWindow() ? app->mainWindow() : window();
    const int result = StartConfigTool(owner, ConfigToolArguments(owner, app->configFile()));
    if (result != kConfigSavedExitCode)
        return;
    // The tool saved a new configuration: show it, and let the next reload open a
    // session with it. A file that cannot be read leaves the record empty.
    if (!app->configFile().isEmpty())
        tsc_config_read(app->configFile().constData(), app->config());
    LoadFromConfig();
    if (app->session())
        app->CloseSession();
}

void CServerConfigPage::RunDiagnosis() {
    const CClientManagerApp* app = CClientManagerApp::Get();
    if (!app)
        return;
    const tsc_config* config = app->config();
    QByteArrayList hosts;
    const int count = std::min(config->server_count, static_cast<int>(TSC_CONFIG_MAX_SERVERS));
    for (int i = 0; i < count; ++i)
        hosts << QByteArray(config->servers[i]);
    QWidget* owner = app->mainWindow() ? app->mainWindow() : window();
    RunSibling(owner, QString::fromLatin1(kDiagToolProgram),
               DiagToolArguments(owner, QByteArray(config->port), hosts));
}

} // namespace tesk::mgrc
