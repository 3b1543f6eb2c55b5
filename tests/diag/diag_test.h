// Shared set-up of the diagnostic utility's tests: one QApplication per test program,
// isolated settings, the program's text set, and a free TCP port nobody listens on.
#pragma once

#include <QApplication>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "tesk/frame/texts.h"

inline QApplication* DiagTestApp() {
  static int argc = 1;
  static char name[] = "diag_test";
  static char* argv[] = {name, nullptr};
  static QTemporaryDir home;
  static bool once = [] {
    ::setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
    SetProgramTextSet(QStringLiteral("teskdiag"));
    return true;
  }();
  (void)once;
  static QApplication app(argc, argv);
  SetTextLanguage(false);
  return &app;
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

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
