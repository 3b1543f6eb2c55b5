// Shared set-up of the frame tests: one QApplication per test program, made before the
// first test and destroyed after the last (never by exit handlers), and an isolated
// settings store and lock directory.
#pragma once

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

#include "qt_print.h"
#include <memory>

class CFrameTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        m_home = std::make_unique<QTemporaryDir>();
        // Nothing a test does may touch the real settings or lock files.
        ::setenv("TESK_LOCK_DIR", m_home->path().toLocal8Bit().constData(), 1);
        ::setenv("XDG_CONFIG_HOME", m_home->path().toLocal8Bit().constData(), 1);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home->path());
        // A test program on a display of its own (xsession.h) has made its application first.
        if (!QCoreApplication::instance())
            m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override {
        m_app.reset();
        m_home.reset();
    }

private:
    int m_argc = 1;
    char m_name[11] = "frame_test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QApplication> m_app;
};

inline ::testing::Environment* const g_frameTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new CFrameTestEnvironment);

// The test program's QApplication (made by the environment above).
inline QApplication* FrameTestApp() {
    return qApp;
}

// A command line as main() gets it: argc, and argv ending with a null pointer.
class CTestArgv {
public:
    CTestArgv(std::initializer_list<const char*> arguments)
        : m_texts(arguments.begin(), arguments.end()) {
        for (std::string& text : m_texts)
            m_argv.push_back(text.data());
        m_argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(m_texts.size()); }
    char** argv() { return m_argv.data(); }

private:
    std::vector<std::string> m_texts;
    std::vector<char*> m_argv;
};
