// The requests teskstat sends on one session: each call judged by CExchange, its list read
// out of the answer, and every failure thrown once as a Failure that carries its message.
// Used by the subcommands on the program's session and by the metrics scrape on its own.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "tesk/diag/serverquery.h"
#include "tesk/frame/exchange.h"
#include "tesk/stat/table.h"
#include "tesk/tesk.h"

namespace tesk::stat {

// Thrown once a failure is known; the catcher writes the message and ends with the exit code.
struct Failure {
    Problem problem;
};

// The failures of the requests, as Failure objects.
Failure LibraryFailure(const char* call, int code);
// statusText: the server's bytes, shown through its text encoding.
Failure RefusalFailure(const QString& request, int status, QByteArrayView statusText);
Failure UsageFailure(const QString& message);

// Codes as the protocol writes them: "0x%08X" for applications, "0x%04X" for options.
QString CodeText(std::uint32_t code);
QString OptionCodeText(std::uint16_t code);

// Names are the server's bytes.
struct AppInfo {
    std::uint32_t code = 0;
    QByteArray name;
    std::uint32_t version = 0;
    std::uint32_t serial = 0;
    std::uint32_t numOptions = 0;
};
struct Option {
    std::uint16_t number = 0;
    std::uint16_t code = 0;
    QByteArray name;
};
struct User {
    QByteArray name;
    int type = 0;
    int condition = 0;
};

// passStatus of Exchange: every status is handed back to the caller.
inline constexpr int kPassEveryStatus = -1;

class CServerQueries {
public:
    // Runs around every request call (for example a deadline watch); may be empty.
    using StepRunner = std::function<int(const char* call, const std::function<int()>& send)>;

    explicit CServerQueries(tsc_session* session, StepRunner step = {});

    // Sends with send (the request call) and judges the answer. A refusal is thrown, unless
    // its status is passStatus (kPassEveryStatus: any status) and the caller looks at it.
    void Exchange(CExchange& exchange, const std::function<int()>& send, const char* call,
                  const QString& request, int passStatus = 0);

    std::vector<std::uint32_t> EnumApplications();
    AppInfo GetAppInfo(std::uint32_t code);
    // The counters of the numbers (0: the application's users), in their order.
    std::vector<tsc_optcnt> EnumCounts(std::uint32_t code,
                                       const std::vector<std::uint16_t>& numbers);
    std::vector<Option> EnumOptions(std::uint32_t code);
    std::vector<User> EnumUsers(std::uint32_t code);
    std::vector<User> EnumHolders(std::uint32_t code, std::uint16_t number);
    // TSC_STATUS_NO_USED_OPTIONS (the user unknown or holding nothing) gives an empty
    // list, as on the users page; *refused (may be null) tells it apart from a list.
    std::vector<tsc_usedopt> EnumUsedOptions(std::uint32_t code, const QByteArray& user,
                                             bool* refused = nullptr);

    tsc_session* session() const { return m_session; }

private:
    std::vector<User> ReadUsers(const tsc_blob* record);

    tsc_session* m_session;
    StepRunner m_step;
};

// The role query of every host at once, so that silent ones cost one wait in all rather than
// each: threads of its own from construction on, joined by Answers() or the destructor.
class CRoleQueries {
public:
    // hosts: the bytes of the host texts.
    CRoleQueries(std::vector<QByteArray> hosts, const QByteArray& port, int waits);
    ~CRoleQueries();
    CRoleQueries(const CRoleQueries&) = delete;
    CRoleQueries& operator=(const CRoleQueries&) = delete;

    // One answer per host, in their order.
    const std::vector<ServerTypeAnswer>& Answers();

private:
    std::vector<QByteArray> m_hosts;
    QByteArray m_port;
    std::vector<ServerTypeAnswer> m_answers;
    std::vector<std::thread> m_threads;
};

// The word of a role number in the machine forms ("master", "waiting_slave", "slave",
// "local"); null for anything else.
const char* RoleWord(int role);

} // namespace tesk::stat
