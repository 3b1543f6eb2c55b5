// The user name dialog.
#include "tesk/mgru/usernamedialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "tesk/frame/dialogbuttons.h"
#include "tesk/frame/encoding.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/texts.h"
#include "tesk/mgru/texts.h"

namespace tesk::mgru {

CUserNameDialog::CUserNameDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("userNameDialog"));
    setWindowTitle(LoadText(kTextUserNameTitle));

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("userNameEdit"));
    m_edit->setMinimumWidth(240);
    auto* label = new QLabel(LoadText(kTextUserName), this);
    label->setBuddy(m_edit);

    QDialogButtonBox* buttons =
        MakeOkCancelButtons(this, LoadText(kTextButtonOk), LoadText(kTextButtonCancel), &m_ok);

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(m_edit, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);

    connect(m_edit, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_ok->setEnabled(!text.isEmpty()); });
    // Opening: no result, an empty field, OK disabled.
    m_result.clear();
    m_edit->clear();
    m_ok->setEnabled(false);
    m_edit->setFocus();
}

CUserNameDialog::~CUserNameDialog() = default;

void CUserNameDialog::accept() {
    const QString text = m_edit->text();
    if (text.isEmpty())
        return;
    if (text.front().isSpace() || text.back().isSpace()) {
        ShowMessage(this, QMessageBox::Warning, LoadText(kTextUserNameBlanks));
        m_edit->setFocus();
        return;
    }
    const std::optional<QByteArray> bytes = ServerBytes(text);
    if (!bytes) {
        ShowMessage(this, QMessageBox::Warning,
                    LoadText(kTextUserNameEncoding).arg(ServerEncoding().name()));
        m_edit->setFocus();
        return;
    }
    m_result = text;
    m_bytes = *bytes;
    QDialog::accept();
}

} // namespace tesk::mgru
