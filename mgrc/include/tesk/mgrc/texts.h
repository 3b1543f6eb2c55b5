// Numbers of teskmgrc's own texts (res/teskmgrc/strings.tsv); the reporters'
// messages 105-108, the closing button 204 and message 904 come from the frame's set.
#pragma once

namespace tesk::mgrc {

enum TextId : unsigned {
    kTextSheetCaption = 103,
    kTextOptionLegend = 600, // "&Info" of the users page
    kTextUserLegend = 601,   // "&Info" of the options page
    kTextUsersPage = 4100,
    kTextApplications = 4101,
    kTextReload = 4102,
    kTextUsers = 4103,
    kTextOptions = 4104,
    kTextRelease = 4105,
    kTextInfo = 4106,
    kTextUserCounters = 4107,
    kTextOptionCounters = 4108,
    kTextClearCommand = 4109,
    kTextOptionsPage = 4110,
    kTextServerPage = 4300,
    kTextMasterGroup = 4301,
    kTextHost = 4302,
    kTextPort = 4303,
    kTextSlaveGroup = 4304,
    kTextHost1 = 4305,
    kTextHost2 = 4306,
    kTextHost3 = 4307,
    kTextDiagnosis = 4308,
    kTextUpdateConfig = 4309,
};

} // namespace tesk::mgrc
