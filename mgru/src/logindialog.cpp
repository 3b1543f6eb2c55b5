// The manager's password dialog.
#include "tesk/mgru/logindialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "tesk/frame/dialogbuttons.h"
#include "tesk/frame/fields.h"
#include "tesk/frame/texts.h"
#include "tesk/mgru/secrettext.h"
#include "tesk/mgru/texts.h"

namespace tesk::mgru {

CLoginDialog::CLoginDialog(const QString& managerName, SecretText* password, QWidget* parent)
    : QDialog(parent), m_password(password) {
    setObjectName(QStringLiteral("loginDialog"));
    setWindowTitle(LoadText(kTextLoginTitle));

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("managerNameEdit"));
    SetReadOnlyLook(m_name);
    m_name->setFocusPolicy(Qt::TabFocus);
    m_passwordEdit = new QLineEdit(this);
    m_passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_passwordEdit->setMaxLength(SecretText::kMaxChars);
    m_passwordEdit->setMinimumWidth(220);

    auto* nameLabel = new QLabel(LoadText(kTextLoginName), this);
    nameLabel->setBuddy(m_name);
    auto* passwordLabel = new QLabel(LoadText(kTextLoginPassword), this);
    passwordLabel->setBuddy(m_passwordEdit);
    auto* form = new QFormLayout;
    form->addRow(nameLabel, m_name);
    form->addRow(passwordLabel, m_passwordEdit);

    QDialogButtonBox* buttons =
        MakeOkCancelButtons(this, LoadText(kTextButtonOk), LoadText(kTextButtonCancel), &m_ok);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(m_name, &QLineEdit::textChanged, this, &CLoginDialog::UpdateOk);
    connect(m_passwordEdit, &QLineEdit::textChanged, this, &CLoginDialog::UpdateOk);

    // Opening: the name shown, the password empty everywhere, OK disabled.
    m_name->setText(managerName);
    m_passwordEdit->clear();
    if (m_password)
        m_password->Clear();
    m_ok->setEnabled(false);
    m_passwordEdit->setFocus();
}

CLoginDialog::~CLoginDialog() = default;

void CLoginDialog::UpdateOk(const QString& text) {
    m_ok->setEnabled(!text.isEmpty());
}

void CLoginDialog::accept() {
    if (m_passwordEdit->text().isEmpty())
        return;
    if (m_password)
        m_password->TakeFrom(m_passwordEdit);
    QDialog::accept();
}

void CLoginDialog::done(int result) {
    // Whatever ends the dialog, the typed password leaves the widget.
    if (!m_passwordEdit->text().isEmpty()) {
        SecretText discard;
        discard.TakeFrom(m_passwordEdit);
    }
    QDialog::done(result);
}

} // namespace tesk::mgru
