// Numbers of teskmgru's own texts (res/teskmgru/strings.tsv); the reporters'
// messages 105-115 and 904 come from the frame's set.
#pragma once

namespace tesk::mgru {

enum TextId : unsigned {
    kTextDeleteConfirm = 113, // "Deleting the user [ %1 ].\n\nAre you ready ?"
    kTextConfigGeneral = 225,
    kTextConfigCommunicate = 226,
    kTextConfigRefused = 227,
    kTextConfigInvalid = 229,
    kTextButtonOk = 5300,
    kTextButtonCancel = 5301,
    kTextButtonClose = 5302,
    kTextLoginTitle = 5310,
    kTextLoginName = 5311,
    kTextLoginPassword = 5312,
    kTextConfirmTitle = 5320,
    kTextChangeConfig = 5321,
    kTextPageTitle = 5330,
    kTextApplications = 5331,
    kTextUsers = 5332,
    kTextAdd = 5333,
    kTextDelete = 5334,
    kTextOptions = 5335,
    kTextPermanent = 5336,
    kTextEphemeral = 5337,
    kTextUserCounters = 5338,
    kTextOptionCounters = 5339,
    kTextUserNameTitle = 5340,
    kTextUserName = 5341,
    kTextUserNameBlanks = 5342,
    kTextUserNameEncoding = 5343, // "%1": the server's text encoding
};

} // namespace tesk::mgru
