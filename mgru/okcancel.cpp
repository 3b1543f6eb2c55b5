// The OK and Cancel buttons of the dialogs.
#include "okcancel.h"

#include "tesk/frame/dialogbuttons.h"
#include "tesk/frame/texts.h"
#include "texts.h"

namespace mgru {

QDialogButtonBox* MakeOkCancel(QDialog* dialog, QPushButton** ok) {
    return MakeOkCancelButtons(dialog, LoadText(kTextButtonOk), LoadText(kTextButtonCancel), ok);
}

} // namespace mgru
