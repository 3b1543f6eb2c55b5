// Numbers of teskstat's own texts (res/teskstat/strings.tsv); its title 57344 is the frame's
// kTextTitle.
#pragma once

namespace tesk::stat {

enum TextId : unsigned {
    kTextRoleFirst = 200, // 200 + role number

    kTextHeadCode = 7001,
    kTextHeadName = 7002,
    kTextHeadVersion = 7003,
    kTextHeadSerial = 7004,
    kTextHeadOptions = 7005,
    kTextHeadMax = 7006,
    kTextHeadUsed = 7007,
    kTextHeadReserved = 7008,
    kTextHeadAvailable = 7009,
    kTextHeadNumber = 7010,
    kTextHeadUser = 7011,
    kTextHeadType = 7012,
    kTextHeadState = 7013,
    kTextHeadInUse = 7014,
    kTextHeadRemaining = 7015,
    kTextHeadSlot = 7016,
    kTextHeadHost = 7017,
    kTextHeadPort = 7018,
    kTextHeadRole = 7019,
    kTextHeadReachable = 7020,
    kTextHeadError = 7021,
    kTextHeadResult = 7022,
    kTextHeadStatus = 7023,
    kTextHeadMessage = 7024,

    kTextValuePermanent = 7100,
    kTextValueEphemeral = 7101,
    kTextValueLoggedIn = 7102,
    kTextValueLoggedOut = 7103,
    kTextValueYes = 7104,
    kTextValueNo = 7105,
    kTextValueUnknown = 7106,
    kTextValueNoReply = 7107,
    kTextValueNoHost = 7108,
    kTextValueNoPort = 7109,
    kTextValueNotSent = 7110,    // %1 the system's text
    kTextValueWaitFailed = 7111, // %1 the system's text
    kTextValueNoSocket = 7112,   // %1 the system's text

    kTextReleased = 7150,
    kTextReleaseRefused = 7151,
    kTextReleaseNotHeld = 7152,
    kTextReleasePermanent = 7153,
    kTextReleaseNotInUse = 7154,
    kTextReleaseFailed = 7155,

    kTextErrorCall = 7200,     // %1 call, %2 code, %3 library text
    kTextServerRefused = 7201, // %1 request, %2 status, %3 status text
    kTextErrorConfig = 7202,   // %1 path, %2 code, %3 library text
    kTextErrorConnect = 7203,  // %1 code, %2 library text
    kTextErrorUsage = 7204,    // %1 what is wrong
    kTextUsageSwitch = 7205,
    kTextUsageNeedsValue = 7206,
    kTextUsageTimeout = 7207,
    kTextUsageSubcommand = 7208,
    kTextUsageNoSubcommand = 7209,
    kTextUsageArgumentCount = 7210,
    kTextUsageFormats = 7211,
    kTextUsagePort = 7212,
    kTextUsageNoPort = 7213,
    kTextUsageNoApplication = 7214,
    kTextUsageAmbiguousApplication = 7215,
    kTextUsageNoOption = 7216,
    kTextUsageAmbiguousOption = 7217,
    kTextUsageOptionNumber = 7218,
    kTextUsageEmptyHost = 7219,
    kTextErrorNoServer = 7220,
    kTextErrorNoUserName = 7221,
    kTextErrorNotReleased = 7222, // %1 how many
    kTextErrorUnknownUser = 7223, // %1 user, %2 application code
    kTextErrorTimeout = 7224,     // %1 step, %2 seconds
    kTextErrorWrite = 7225,       // %1 the system's text
    kTextErrorListen = 7226,      // %1 address, %2 the reason
    kTextServing = 7227,          // %1 address and port
    kTextUsageListen = 7228,      // %1 the text given
    kTextUsageMetricsForm = 7229, // %1 subcommand
    kTextUsageListenOnly = 7230,
    kTextErrorScrapeBusy = 7231,
    kTextScrapeStep = 7232,
    kTextUsageNameEncoding = 7233, // %1 the argument, %2 the encoding's name
    kTextUsageBadHost = 7234,      // %1 the argument
    kTextErrorExporter = 7235,     // %1 the exporter program, %2 the system's text

    kTextHelp = 7300,
    kTextHelpApps = 7301,
    kTextHelpOptions = 7302,
    kTextHelpUsers = 7303,
    kTextHelpHolders = 7304,
    kTextHelpUsed = 7305,
    kTextHelpServers = 7306,
    kTextHelpRelease = 7307,
    kTextHelpMetrics = 7308,
    kTextHelpServe = 7309,
};

} // namespace tesk::stat
