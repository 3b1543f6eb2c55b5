// Shared set-up of the frame tests: one QApplication per test program and an
// isolated settings store and lock directory.
#pragma once

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>

inline QApplication* FrameTestApp() {
  static int argc = 1;
  static char name[] = "frame_test";
  static char* argv[] = {name, nullptr};
  static QTemporaryDir home;
  static bool once = [] {
    // Nothing a test does may touch the real settings or lock files.
    ::setenv("TESK_LOCK_DIR", home.path().toLocal8Bit().constData(), 1);
    ::setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
    return true;
  }();
  (void)once;
  static QApplication app(argc, argv);
  return &app;
}
