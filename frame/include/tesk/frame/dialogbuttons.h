// The OK and Cancel buttons of the programs' small dialogs.
#pragma once

#include <QString>

class QDialog;
class QDialogButtonBox;
class QPushButton;

// A button box with okText (the default button, object name okButton) wired to the
// dialog's accept() and cancelText (cancelButton) wired to its reject(); the box
// belongs to dialog. *ok, when given, receives the OK button.
QDialogButtonBox* MakeOkCancelButtons(QDialog* dialog, const QString& okText,
                                      const QString& cancelText, QPushButton** ok = nullptr);
