// The configuration confirmation dialog.
#include "tesk/mgru/serverconfigdialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "tesk/errors.h"
#include "tesk/frame/siblings.h"
#include "tesk/frame/texts.h"
#include "tesk/mgru/texts.h"

namespace tesk::mgru {

unsigned CServerConfigDialog::MessageId(int errorCode) {
    switch (errorCode) {
    case TSC_E_REFUSED:
    case TSC_E_READ_TIMEOUT:
    case TSC_E_WRITE_TIMEOUT:
        return kTextConfigRefused;
    case TSC_E_SOCK_READ:
    case TSC_E_SOCK_WRITE:
        return kTextConfigCommunicate;
    case TSC_E_CONFIG_OPEN:
    case TSC_E_CONFIG_READ:
        return kTextConfigInvalid;
    default:
        return kTextConfigGeneral;
    }
}

CServerConfigDialog::CServerConfigDialog(int errorCode, const QByteArray& configPath,
                                         QWidget* parent)
    : QDialog(parent), m_path(configPath) {
    setObjectName(QStringLiteral("serverConfigDialog"));
    setWindowTitle(LoadText(kTextConfirmTitle));

    m_message = new QLabel(LoadText(MessageId(errorCode)), this);
    m_message->setObjectName(QStringLiteral("messageLabel"));
    // The texts break their own lines.
    m_message->setWordWrap(false);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* change =
        buttons->addButton(LoadText(kTextChangeConfig), QDialogButtonBox::ActionRole);
    change->setObjectName(QStringLiteral("changeButton"));
    // The configuration tool changes a machine-wide file: the button needs administrator rights.
    change->setIcon(AdministratorMark());
    QPushButton* close =
        buttons->addButton(LoadText(kTextButtonClose), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setDefault(true);
    connect(change, &QPushButton::clicked, this, &CServerConfigDialog::OnChangeConfiguration);
    connect(buttons, &QDialogButtonBox::rejected, this, &CServerConfigDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addWidget(buttons);
    close->setFocus();
}

CServerConfigDialog::~CServerConfigDialog() = default;

void CServerConfigDialog::OnChangeConfiguration() {
    const int result = StartConfigTool(this, ConfigToolArguments(this, m_path));
    // Only a saved configuration is worth another attempt; otherwise stay here.
    if (result == kConfigSavedExitCode)
        accept();
}

} // namespace tesk::mgru
