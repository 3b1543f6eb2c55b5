// Numbers of teskcnfg's own texts (res/teskcnfg/strings.tsv); the title 57344, the
// "&About..." entry and the version dialog come from the frame's set.
#pragma once

namespace tesk::cnfg {

enum TextId : unsigned {
    kTextDetectFailed = 109, // message box after a search without result
    kTextSearchMaster = 304, // status of the master search
    kTextSearchSlave1 = 305, // status of the slave search: 305, 306, 307
    kTextSearchSlave2 = 306,
    kTextSearchSlave3 = 307,
    kTextMasterTitle = 603,
    kTextSlaveTitle = 604,
    kTextHintPort = 700,
    kTextHintMaster = 701,
    kTextHintSlave1 = 702, // 702, 703, 704 for slaves 1 to 3
    kTextHintSlave2 = 703,
    kTextHintSlave3 = 704,
    kTextMasterGroup = 7000,
    kTextHost = 7001,
    kTextDetectMaster = 7002,
    kTextPort = 7003,
    kTextSlaveGroup = 7004,
    kTextHost1 = 7005, // 7005, 7006, 7007 for slaves 1 to 3
    kTextHost2 = 7006,
    kTextHost3 = 7007,
    kTextDetectSlaves = 7008,
    kTextDebug = 7009,
    kTextDiagnostics = 7010,
    kTextCancel = 7011,
    kTextOk = 7012,
    kTextLoadError = 7020, // "ERROR: cannot load config file [%1]; code=%2:%3\n"
    kTextSaveError = 7021, // "ERROR: cannot save config file [%1]. code=%2:%3\n"
    kTextAbort = 7030,
    kTextDebugTitle = 7040,
    kTextRTimeout = 7041,
    kTextSTimeout = 7042,
    kTextKeepAlive = 7043,
    kTextLogServer = 7044,
    kTextLogLevel = 7045,
    kTextLogLevelButton = 7046,
    kTextEnterInteger = 7047,
    kTextLogLevelTitle = 7050,
    kTextFlagFirst = 7051, // descriptions of the seven log level flags, in order
    kTextFlagLast = 7057,
};

} // namespace tesk::cnfg
