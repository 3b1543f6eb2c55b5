// Numbers of teskdiag's own texts (res/teskdiag/strings.tsv). Its title 57344 is the frame's
// kTextTitle; the advice texts 500 to 504 are numbered in serverquery.h beside the rule that
// chooses them after a socket error.
#pragma once

namespace tesk::diag {

enum TextId : unsigned {
    kTextRoleFirst = 200,  // 200 + role number: the role texts
    kTextRoleLast = 203,   // role 3
    kTextConnecting = 300, // "Connecting to the License Server..."
    kTextDetecting = 301,  // "Detecting the License Server..."
    kTextConfirming = 302, // "Confirming the License..."
    kTextWelcome = 303,    // written when the dialog opens
    kTextDiagnosing = 400, // start of a run: host, port
    kTextResult = 401,     // result block: host, port, role text

    kTextServerLabel = 6301,
    kTextPortLabel = 6302,
    kTextInspectionGroup = 6303,
    kTextTypeCheck = 6304,
    kTextConnectCheck = 6305,
    kTextLicenseCheck = 6306,
    kTextDiagnoseButton = 6307,
    kTextCloseButton = 6308,

    kTextStatusOk = 6310,      // "OK\n"
    kTextStatusError = 6311,   // "Error\n"
    kTextSocketError = 6312,   // "error=%1: %2\n": number, system text
    kTextCannotConnect = 6313, // session not opened: code, message
    kTextInternalError = 6314, // command failed: code, message
    kTextNoError = 6315,       // "no error"

    kTextUsage = 6340, // --help
    kTextUnknownOption = 6341,
    kTextHostMissing = 6342,
    kTextTooManyArguments = 6343,
    kTextNoInspection = 6344,
    kTextTryHelp = 6345,
    kTextOptionNeedsValue = 6346, // the option
    kTextBadSeconds = 6347,       // the option, the text given
    kTextWriteFailed = 6348,      // the system's text

    // The status line of the report mode as a monitoring plugin.
    kTextTypeInspection = 6350,
    kTextConnectInspection = 6351,
    kTextLicenseInspection = 6352,
    kTextPluginWhere = 6353,        // host, port: the start of every status text
    kTextPluginFailed = 6354,       // inspection, first line of its error text
    kTextPluginSlaveServes = 6355,  // follows the role text
    kTextPluginSlowWarning = 6356,  // inspection, seconds, threshold
    kTextPluginSlowCritical = 6357, // inspection, seconds, threshold
    kTextPluginTimeout = 6358,      // seconds, the inspection running
};

} // namespace tesk::diag
