/*
 * Builds a dialog's confirm and cancel buttons and wires them to its accept and reject slots; the
 * box becomes the dialog's child, but the caller still has to place it in a layout.
 */
#include "tesk/frame/dialogbuttons.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

QDialogButtonBox* MakeOkCancelButtons(QDialog* dialog, const QString& okText,
                                      const QString& cancelText, QPushButton** ok) {
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* okButton = buttons->addButton(okText, QDialogButtonBox::AcceptRole);
    okButton->setObjectName(QStringLiteral("okButton"));
    // Enter pressed in an entry field triggers this button.
    okButton->setDefault(true);
    QPushButton* cancel = buttons->addButton(cancelText, QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Through the virtual slots, so a dialog's own accept() checks its entries.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Callers that don't need the button afterwards may pass null.
    if (ok)
        *ok = okButton;
    return buttons;
}
