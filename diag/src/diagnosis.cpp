// The report engine: type, connection and licence inspections and the report texts.
#include "tesk/diag/diagnosis.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "tesk/diag/texts.h"
#include "tesk/frame/encoding.h"
#include "tesk/frame/exchange.h"
#include "tesk/frame/texts.h"
#include "tesk/net.h"
#include "tesk/tesk.h"

namespace tesk::diag {

namespace {

// The inspection's TCP socket, closed on every path out of it.
class StreamSocket {
public:
    StreamSocket() : m_sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~StreamSocket() {
        if (m_sock >= 0)
            ::close(m_sock);
    }
    StreamSocket(const StreamSocket&) = delete;
    StreamSocket& operator=(const StreamSocket&) = delete;
    int get() const { return m_sock; }

private:
    int m_sock;
};

} // namespace

CDiagnosis::CDiagnosis(Sink sink, int replyWaitMs)
    : m_sink(std::move(sink)), m_replyWaitMs(replyWaitMs) {}

void CDiagnosis::Abort() {
    m_aborted = true;
    std::lock_guard<std::mutex> lock(m_socketMutex);
    // Wakes a connect or a read blocked on it; the inspection closes it as always.
    if (m_openSocket >= 0)
        ::shutdown(m_openSocket, SHUT_RDWR);
}

void CDiagnosis::SetOpenSocket(int sock) {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    m_openSocket = sock;
    if (sock >= 0 && m_aborted)
        ::shutdown(sock, SHUT_RDWR);
}

void CDiagnosis::Write(const QString& text) const {
    if (m_sink && !m_aborted)
        m_sink(text);
}

void CDiagnosis::WriteLibraryError(unsigned format, int code) const {
    Write(LoadText(kTextStatusError));
    Write(LoadText(format).arg(QString::number(code), FromLocal8(tsc_strerror(code))));
}

QString CDiagnosis::FormatSocketError(const SocketError& error) {
    return LoadText(kTextSocketError)
               .arg(QString::number(error.code), FromLocal8(SocketErrorText(error))) +
           LoadText(SocketErrorAdvice(error));
}

CDiagnosis::Outcome CDiagnosis::Run(const QByteArray& host, const QString& port,
                                    const DiagOptions& options) {
    if (host.isEmpty())
        return Outcome::kNoHost;
    Write(LoadText(kTextDiagnosing).arg(LocalText(host), port));

    int role = kRoleMaster; // the type line of a run without the type inspection
    if (options.type) {
        role = CheckServerType(host, port);
        if (role < 0 || m_aborted)
            return Outcome::kFailed;
    }
    // A waiting slave accepts neither connections nor sessions: nothing more to inspect.
    if (options.connect && role != kRoleWaitingSlave &&
        (CheckConnection(host, port) != 0 || m_aborted))
        return Outcome::kFailed;
    if (options.license && role != kRoleWaitingSlave &&
        (CheckLicense(host, port) != 0 || m_aborted))
        return Outcome::kFailed;
    PrintResult(host, port, role);
    return Outcome::kPassed;
}

int CDiagnosis::CheckServerType(const QByteArray& host, const QString& port) {
    Write(LoadText(kTextDetecting));
    const ServerTypeAnswer answer =
        QueryServerType(host.constData(), ToLocal8(port).constData(), kTypeQueryWaits,
                        m_replyWaitMs, [this] { return m_aborted.load(); });
    if (answer.result >= 0) {
        Write(LoadText(kTextStatusOk));
        return answer.result;
    }
    Write(LoadText(kTextStatusError));
    Write(answer.NoReply() ? LoadText(kAdviceNoReply) : FormatSocketError(answer.error));
    return answer.result;
}

int CDiagnosis::CheckConnection(const QByteArray& host, const QString& port) {
    Write(LoadText(kTextConnecting));
    auto fail = [this](const SocketError& error, int result) {
        Write(LoadText(kTextStatusError));
        Write(FormatSocketError(error));
        return result;
    };

    StreamSocket sock;
    if (sock.get() < 0)
        return fail(SocketError::System(errno), kConnectNoSocket);
    SetOpenSocket(sock.get());
    struct Forget {
        CDiagnosis* engine;
        ~Forget() { engine->SetOpenSocket(-1); }
    } forget{this};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    SocketError error;
    if (!ResolveHostAddress(host.constData(), &address.sin_addr, &error))
        return fail(error, kConnectNoHost);
    const std::uint16_t portNumber = ResolveServicePort(ToLocal8(port).constData());
    if (portNumber == 0)
        return fail(SocketError::Resolver(EAI_SERVICE), kConnectNoPort);
    address.sin_port = htons(portNumber);
    // The library's bounded connect, with the wait a session of this program would have: a
    // server that drops connection attempts ends the inspection after that, not the system's.
    if (net_connect_socket(sock.get(), &address, tsc_connect_timeout(kLicenseTimeoutSeconds)) != 0)
        return fail(SocketError::System(errno), kConnectFailed);

    // What the server still sends is read and dropped within both limits, so a server that
    // keeps the connection open without a word cannot hold the run; the outcome is not
    // weighed: the connection itself was the proof.
    ::shutdown(sock.get(), SHUT_WR);
    (void)net_drain(sock.get(), kDrainLimitBytes, kDrainLimitMs);
    ::shutdown(sock.get(), SHUT_RDWR);
    Write(LoadText(kTextStatusOk));
    return 0;
}

int CDiagnosis::CheckLicense(const QByteArray& host, const QString& port) {
    Write(LoadText(kTextConfirming));
    tsc_session* opened = nullptr;
    const int rc =
        tsc_open_host(host.constData(), ToLocal8(port).constData(), kLicenseTimeoutSeconds,
                      kLicenseTimeoutSeconds, TSC_OPEN_ENCIPHERED, &opened);
    if (rc != 0) {
        WriteLibraryError(kTextCannotConnect, rc);
        return kLicenseFailed;
    }
    // Declared in this order, the answer is released before the session ends orderly.
    tesk::session_ptr session(opened);
    CExchange answer;
    // Only the status matters here: whether the server can report its licence
    // information, not what the list holds.
    switch (answer.Take(session.get(), tsc_enumapp(session.get()), ExchangeReading::kStatusOnly)) {
    case ExchangeStep::kAnswered:
        Write(LoadText(kTextStatusOk));
        return 0;
    case ExchangeStep::kCallFailed:
    case ExchangeStep::kNoDispatch:
        WriteLibraryError(kTextInternalError, answer.code());
        return kLicenseFailed;
    case ExchangeStep::kNoResponse:
        // The report names an empty queue after a successful call by the library's
        // TSC_E_NOMEM (CExchange's own kNoAnswerCode is no library code).
        WriteLibraryError(kTextInternalError, TSC_E_NOMEM);
        return kLicenseFailed;
    case ExchangeStep::kRefused:
        break;
    }
    Write(LoadText(kTextStatusError));
    if (tsc_status_is_licence_error(answer.status())) {
        Write(LoadText(kAdviceLicense));
        return kLicenseBroken;
    }
    // Any other refusal: the block carries no library code (the status is not shown).
    Write(LoadText(kTextInternalError).arg(QStringLiteral("0"), LoadText(kTextNoError)));
    return kLicenseFailed;
}

void CDiagnosis::PrintResult(const QByteArray& host, const QString& port, int role) {
    const QString roleText =
        role >= kRoleMaster && role <= kRoleLocal ? LoadText(kTextRoleFirst + role) : QString();
    Write(LoadText(kTextResult).arg(LocalText(host), port, roleText));
}

} // namespace tesk::diag
