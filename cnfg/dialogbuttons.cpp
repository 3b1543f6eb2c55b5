// The OK and Cancel buttons of the utility's small dialogs.
#include "dialogbuttons.h"

#include "tesk/frame/dialogbuttons.h"
#include "tesk/frame/texts.h"
#include "texts.h"

namespace cnfg {

QDialogButtonBox* OkCancelButtons(QDialog* dialog) {
    return MakeOkCancelButtons(dialog, LoadText(kTextOk), LoadText(kTextCancel));
}

} // namespace cnfg
