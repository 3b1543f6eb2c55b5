// The OK and Cancel buttons of the utility's small dialogs.
#pragma once

class QDialog;
class QDialogButtonBox;

namespace cnfg {

// A button box with "OK" (default, object name okButton) wired to dialog's accept()
// and "Cancel" (cancelButton) wired to its reject(); the box belongs to dialog.
QDialogButtonBox* OkCancelButtons(QDialog* dialog);

} // namespace cnfg
