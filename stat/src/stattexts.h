// Numbers of teskstat's texts in res/teskstat/strings.tsv.
#pragma once

namespace teskstat {

enum StatTextId : unsigned {
    kTextRoleFirst = 200, // 200 + role number

    kHeadCode = 7001,
    kHeadName = 7002,
    kHeadVersion = 7003,
    kHeadSerial = 7004,
    kHeadOptions = 7005,
    kHeadMax = 7006,
    kHeadUsed = 7007,
    kHeadReserved = 7008,
    kHeadAvailable = 7009,
    kHeadNumber = 7010,
    kHeadUser = 7011,
    kHeadType = 7012,
    kHeadState = 7013,
    kHeadInUse = 7014,
    kHeadRemaining = 7015,
    kHeadSlot = 7016,
    kHeadHost = 7017,
    kHeadPort = 7018,
    kHeadRole = 7019,
    kHeadReachable = 7020,
    kHeadError = 7021,
    kHeadResult = 7022,
    kHeadStatus = 7023,
    kHeadMessage = 7024,

    kValuePermanent = 7100,
    kValueEphemeral = 7101,
    kValueLoggedIn = 7102,
    kValueLoggedOut = 7103,
    kValueYes = 7104,
    kValueNo = 7105,
    kValueUnknown = 7106,
    kValueNoReply = 7107,
    kValueNoHost = 7108,
    kValueNoPort = 7109,
    kValueNotSent = 7110,    // %1 the system's text
    kValueWaitFailed = 7111, // %1 the system's text
    kValueNoSocket = 7112,   // %1 the system's text

    kReleased = 7150,
    kReleaseRefused = 7151,
    kReleaseNotHeld = 7152,
    kReleasePermanent = 7153,
    kReleaseNotInUse = 7154,
    kReleaseFailed = 7155,

    kErrorCall = 7200,    // %1 call, %2 code, %3 library text
    kErrorRefused = 7201, // %1 request, %2 status, %3 status text
    kErrorConfig = 7202,  // %1 path, %2 code, %3 library text
    kErrorConnect = 7203, // %1 code, %2 library text
    kErrorUsage = 7204,   // %1 what is wrong
    kUsageSwitch = 7205,
    kUsageNeedsValue = 7206,
    kUsageTimeout = 7207,
    kUsageSubcommand = 7208,
    kUsageNoSubcommand = 7209,
    kUsageArgumentCount = 7210,
    kUsageFormats = 7211,
    kUsagePort = 7212,
    kUsageNoPort = 7213,
    kUsageNoApplication = 7214,
    kUsageAmbiguousApplication = 7215,
    kUsageNoOption = 7216,
    kUsageAmbiguousOption = 7217,
    kUsageOptionNumber = 7218,
    kUsageEmptyHost = 7219,
    kErrorNoServer = 7220,
    kErrorNoUserName = 7221,
    kErrorNotReleased = 7222, // %1 how many

    kHelpProgram = 7300,
    kHelpApps = 7301,
    kHelpOptions = 7302,
    kHelpUsers = 7303,
    kHelpHolders = 7304,
    kHelpUsed = 7305,
    kHelpServers = 7306,
    kHelpRelease = 7307,
};

} // namespace teskstat
