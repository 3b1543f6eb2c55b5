// The tests' resolver in the place of the system's (the transport's seam): every name it is
// asked for is kept as its bytes; the names it was given resolve to 127.0.0.1 and any other
// is unknown, so that no name server is ever asked.
#pragma once

#include <QByteArray>
#include <QString>
#include <arpa/inet.h>
#include <mutex>
#include <netdb.h>
#include <string>
#include <utility>
#include <vector>

#include "../../lib/src/net_testing.h"

class LoopbackResolver {
public:
    explicit LoopbackResolver(std::vector<std::string> names) {
        std::lock_guard<std::mutex> lock(State().mutex);
        State().names = std::move(names);
        State().asked.clear();
        net_set_resolver(&Lookup);
    }
    ~LoopbackResolver() { net_set_resolver(nullptr); }
    LoopbackResolver(const LoopbackResolver&) = delete;
    LoopbackResolver& operator=(const LoopbackResolver&) = delete;

    // The names asked for since the last call, in their order.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(State().mutex);
        return std::exchange(State().asked, {});
    }

private:
    struct Shared {
        std::mutex mutex;
        std::vector<std::string> names, asked;
    };
    static Shared& State() {
        static Shared shared;
        return shared;
    }
    static int Lookup(const char* host, in_addr* address) {
        std::lock_guard<std::mutex> lock(State().mutex);
        State().asked.emplace_back(host);
        for (const std::string& name : State().names)
            if (name == host) {
                address->s_addr = htonl(INADDR_LOOPBACK);
                return 0;
            }
        return EAI_NONAME;
    }
};

// Host names in two encodings a configuration may hold them in, neither of them UTF-8, and
// how the programs show them (automatic: in a UTF-8 or ASCII locale their bytes above 0x7F
// do not decode and show as \xHH).
struct EncodedHost {
    const char* label;
    QByteArray bytes;
    QString shown;
};
inline const std::vector<EncodedHost>& EncodedHosts() {
    static const std::vector<EncodedHost> hosts = {
        {"Latin-1", QByteArray("J\xE9r\xF4me"), QStringLiteral("J\\xE9r\\xF4me")},
        {"CP932", QByteArray("\x95\x5C\x96\xEC"), QStringLiteral("\\x95\\\\x96\\xEC")},
    };
    return hosts;
}
