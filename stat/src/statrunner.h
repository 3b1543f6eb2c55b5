// One run of a teskstat subcommand: the session (opened as the client manager opens
// it), the exchanges with the server, the tables and the messages.
#pragma once

#include <QString>
#include <cstdint>
#include <ostream>
#include <vector>

#include "tesk/stat/statapp.h"
#include "tesk/stat/table.h"
#include "tesk/tesk.h"

namespace teskstat {

class StatRunner {
public:
    StatRunner(const StatOptions& options, std::ostream& out, std::ostream& err);
    // Ends an open session orderly (an abandoned one is already gone).
    ~StatRunner();
    StatRunner(const StatRunner&) = delete;
    StatRunner& operator=(const StatRunner&) = delete;

    // Runs the subcommand of the options; returns the exit code.
    int Run();

private:
    struct AppInfo {
        std::uint32_t code = 0;
        QString name;
        std::uint32_t version = 0;
        std::uint32_t maxUsers = 0;
        std::uint32_t serial = 0;
        std::uint32_t numOptions = 0;
    };
    struct Option {
        std::uint16_t number = 0;
        std::uint16_t code = 0;
        std::uint16_t maxUsers = 0;
        QString name;
    };
    struct User {
        QString name;
        int type = 0;
        int condition = 0;
    };
    class Answer;

    void Apps();
    void Options();
    void Users();
    void Holders();
    void Used();
    void Servers();
    int Release();

    // Session and exchanges. Every failure is reported and thrown as Failure.
    void Connect();
    void Exchange(int sent, const char* call, const QString& request, Answer* answer,
                  int passStatus = 0);
    std::vector<std::uint32_t> EnumApplications();
    AppInfo GetAppInfo(std::uint32_t code);
    std::vector<tsc_optcnt> EnumCounts(std::uint32_t code,
                                       const std::vector<std::uint16_t>& numbers);
    std::vector<Option> EnumOptions(std::uint32_t code);
    std::vector<User> EnumUsers(std::uint32_t code);
    std::vector<User> EnumHolders(std::uint32_t code, std::uint16_t number);
    // 405 (the user unknown or holding nothing) gives an empty list, as on the users page.
    std::vector<tsc_usedopt> EnumUsedOptions(std::uint32_t code, const QString& user);

    // Arguments that name something on the server.
    std::uint32_t ResolveApplication(const QString& text);
    std::uint16_t ResolveOption(const QString& text, const std::vector<Option>& options);

    [[noreturn]] void LibraryFailure(const char* call, int code);
    [[noreturn]] void ConfigFailure(const QString& path, int code);
    [[noreturn]] void UsageFailure(const QString& message);
    void Print(const Table& table);
    void Message(const QString& text);
    Column Col(const char* key, unsigned heading, bool right = false) const;

    StatOptions m_options;
    std::ostream& m_out;
    std::ostream& m_err;
    tsc_config m_config{};
    tsc_session* m_session = nullptr;
};

} // namespace teskstat
