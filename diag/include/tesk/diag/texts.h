// Numbers of teskdiag's own texts (res/teskdiag/strings.tsv). Its title 57344 is the frame's
// kTextTitle; the advice texts 500 to 504 are numbered in serverquery.h beside the rule that
// chooses them after a socket error.
#pragma once

namespace tesk::diag {

enum TextId : unsigned {
    kTextRoleFirst = 200,  // 200 + role number: the role texts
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
};

} // namespace tesk::diag
