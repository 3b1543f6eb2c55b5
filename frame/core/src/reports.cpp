// The message numbers of the error reporters.
#include "tesk/frame/reports.h"

#include "tesk/frame/texts.h"
#include "tesk/tesk.h"

unsigned ErrorMessageId(ReportTable table, int code) {
    switch (code) {
    case TSC_E_REFUSED:
    case TSC_E_READ_TIMEOUT:
    case TSC_E_WRITE_TIMEOUT:
        return kTextErrorRefused;
    case TSC_E_SOCK_READ:
    case TSC_E_SOCK_WRITE:
        return kTextErrorCommunicate;
    case TSC_E_CONFIG_OPEN:
    case TSC_E_CONFIG_READ:
    case TSC_E_CONFIG_WRITE:
        return table == ReportTable::kUserManager ? kTextErrorConfigInvalid : kTextErrorGeneral;
    default:
        return kTextErrorGeneral;
    }
}

unsigned StatusMessageId(ReportTable table, int status) {
    if (tsc_status_is_licence_error(status))
        return kTextErrorServer;
    if (table != ReportTable::kUserManager)
        return kTextErrorGeneral;
    switch (status) {
    case TSC_STATUS_USER_EXISTS:
        return kTextUserExists;
    case TSC_STATUS_INVALID_MANAGER:
        return kTextInvalidManager;
    case TSC_STATUS_INVALID_PASSWORD:
        return kTextInvalidPassword;
    case TSC_STATUS_MANAGER_EXISTS:
        return kTextManagerExists;
    case TSC_STATUS_USER_RUNNING:
        return kTextUserRunning;
    default:
        return kTextErrorGeneral;
    }
}
