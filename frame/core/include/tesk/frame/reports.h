// Which message reports a failure: the message numbers the error reporters show for a
// library error code or a refusing status, by the program's message table.
#pragma once

// The two message tables: the client manager's (also used by the programs without a
// property sheet) and the user manager's, which has its own messages for the
// configuration file and the manager login.
enum class ReportTable { kClientManager, kUserManager };

// Message number for a failed library call (code negative; any other value gives the
// general message 105).
unsigned ErrorMessageId(ReportTable table, int code);
// Message number for a server answer with a refusing status.
unsigned StatusMessageId(ReportTable table, int status);
