// The OK and Cancel buttons of the dialogs.
#include "okcancel.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

#include "tesk/frame/texts.h"
#include "texts.h"

namespace mgru {

QDialogButtonBox* MakeOkCancel(QDialog* dialog, QPushButton** ok) {
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* okButton =
        buttons->addButton(LoadText(kTextButtonOk), QDialogButtonBox::AcceptRole);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setDefault(true);
    QPushButton* cancel =
        buttons->addButton(LoadText(kTextButtonCancel), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    if (ok)
        *ok = okButton;
    return buttons;
}

} // namespace mgru
