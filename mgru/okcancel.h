// The OK and Cancel buttons shared by the login and the user name dialogs.
#pragma once

class QDialog;
class QDialogButtonBox;
class QPushButton;

namespace mgru {

// A button box with OK (the default, object name okButton) and Cancel (cancelButton)
// wired to the dialog's accept() and reject(). Returns the box; *ok receives OK.
QDialogButtonBox* MakeOkCancel(QDialog* dialog, QPushButton** ok);

} // namespace mgru
