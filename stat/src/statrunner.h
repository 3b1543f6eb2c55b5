// One run of a teskstat subcommand: the session (opened as the client manager opens it,
// held by the application object), the exchanges with the server, the tables and the
// messages.
#pragma once

#include <QString>
#include <cstdint>
#include <ostream>
#include <vector>

#include "tesk/frame/exchange.h"
#include "tesk/stat/statapp.h"
#include "tesk/stat/table.h"
#include "tesk/tesk.h"

namespace tesk::stat {

class StatRunner {
public:
    // app holds the configuration record and the session; it outlives the runner.
    StatRunner(CStatApp& app, const StatOptions& options, std::ostream& out, std::ostream& err);
    StatRunner(const StatRunner&) = delete;
    StatRunner& operator=(const StatRunner&) = delete;

    // Runs the subcommand of the options; returns the exit code. The session stays with
    // the application object (abandoned after a failed library call).
    int Run();

private:
    struct AppInfo {
        std::uint32_t code = 0;
        QString name;
        std::uint32_t version = 0;
        std::uint32_t serial = 0;
        std::uint32_t numOptions = 0;
    };
    struct Option {
        std::uint16_t number = 0;
        std::uint16_t code = 0;
        QString name;
    };
    struct User {
        QString name;
        int type = 0;
        int condition = 0;
    };

    void Apps();
    void Options();
    void Users();
    void Holders();
    void Used();
    void Servers();
    int Release();

    // Session and exchanges. Every failure is reported and thrown as Failure.
    void Connect();
    // Takes and judges the answer of the request call that returned sent. A refusal is
    // reported, unless its status is passStatus (kPassEveryStatus: any status) and the
    // caller looks at it.
    void Exchange(CExchange& exchange, int sent, const char* call, const QString& request,
                  int passStatus = 0);
    std::vector<std::uint32_t> EnumApplications();
    AppInfo GetAppInfo(std::uint32_t code);
    std::vector<tsc_optcnt> EnumCounts(std::uint32_t code,
                                       const std::vector<std::uint16_t>& numbers);
    std::vector<Option> EnumOptions(std::uint32_t code);
    std::vector<User> EnumUsers(std::uint32_t code);
    std::vector<User> EnumHolders(std::uint32_t code, std::uint16_t number);
    // TSC_STATUS_NO_USED_OPTIONS (the user unknown or holding nothing) gives an empty
    // list, as on the users page.
    std::vector<tsc_usedopt> EnumUsedOptions(std::uint32_t code, const QString& user);
    // The users of a user list record (null: none).
    std::vector<User> ReadUsers(const tsc_blob* record);

    // Arguments that name something on the server.
    std::uint32_t ResolveApplication(const QString& text);
    std::uint16_t ResolveOption(const QString& text, const std::vector<Option>& options);

    // Reads the configuration into the application object's record: the file of --config,
    // else the one the suite locates. A file that cannot be read is reported, except a
    // located one with --server. Returns true when a configuration was read.
    bool ReadConfiguration();
    // The service port: --port, else the configuration's. None is reported as bad usage.
    QByteArray ServicePort(bool haveConfig);

    [[noreturn]] void LibraryFailure(const char* call, int code);
    [[noreturn]] void ConfigFailure(int code);
    [[noreturn]] void UsageFailure(const QString& message);
    void Print(const Table& table);
    void Message(const QString& text);
    Column Col(const char* key, unsigned heading, bool right = false) const;

    CStatApp& m_app;
    StatOptions m_options;
    std::ostream& m_out;
    std::ostream& m_err;
};

// Writes the text to the stream in UTF-8 and flushes it.
void WriteText(std::ostream& stream, const QString& text);

} // namespace tesk::stat
