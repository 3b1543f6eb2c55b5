// Shared set-up of the diagnostic utility's tests: the application with the program's
// text set, and a free TCP port nobody listens on.
#pragma once

#include <QApplication>
#include <QString>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "frame_test.h"
#include "tesk/frame/texts.h"

// The frame tests' application with isolated settings, seeing this program's texts
// in English unless a test switches.
inline QApplication* DiagTestApp() {
    QApplication* app = FrameTestApp();
    SetProgramTextSet(QStringLiteral("teskdiag"));
    SetTextLanguage(false);
    return app;
}

// A loopback TCP port that was free a moment ago: connections to it are refused.
inline std::string ClosedPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return std::to_string(ntohs(a.sin_port));
}

inline QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

inline QByteArray B(const std::string& s) {
    return QByteArray::fromStdString(s);
}
