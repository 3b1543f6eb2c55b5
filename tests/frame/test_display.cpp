// A window program without a display: the four real programs end with one line in the user's
// language and an exit code, never with Qt's abort; --help and --version need no display.
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "qt_print.h"
#include "tesk/frame/toolapp.h"

namespace {

struct Outcome {
    bool crashed = false;
    int exitCode = -1;
    QString out, err;
};

// Runs the real program with every display variable removed, then the given ones set.
Outcome RunWithout(const char* program, const QStringList& arguments,
                   const QList<QPair<QString, QString>>& set = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    for (const auto& [name, value] : set)
        env.insert(name, value);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TESK_BINARY_DIR "/bin/") + QString::fromLatin1(program),
                  arguments);
    Outcome o;
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(5000);
        o.crashed = true;
        return o;
    }
    o.crashed = process.exitStatus() != QProcess::NormalExit;
    o.exitCode = process.exitCode();
    o.out = QString::fromUtf8(process.readAllStandardOutput());
    o.err = QString::fromUtf8(process.readAllStandardError());
    return o;
}

const char* const kPrograms[][2] = {{"teskmgrc", "TESKMGRC_LANGUAGE"},
                                    {"teskmgru", "TESKMGRU_LANGUAGE"},
                                    {"teskdiag", "TESKDIAG_LANGUAGE"},
                                    {"teskcnfg", "TESKCNFG_LANGUAGE"}};

TEST(NoDisplay, EveryWindowProgramSaysSoInOneLineAndEnds) {
    for (const auto& [program, variable] : kPrograms) {
        SCOPED_TRACE(program);
        const QString name = QString::fromLatin1(program);
        const struct {
            const char* language;
            QString line;
        } rows[] = {
            {"english", QStringLiteral("no display: %1 needs a graphical desktop, and neither "
                                       "DISPLAY nor WAYLAND_DISPLAY is set; run it on a desktop "
                                       "or under a virtual X server (for example: xvfb-run %1)\n")
                            .arg(name)},
            {"japanese",
             QStringLiteral("ディスプレイがありません: %1 にはグラフィカルなデスクトップが必要です"
                            "が、DISPLAY も WAYLAND_DISPLAY も設定されていません。デスクトップ上"
                            "で、または仮想 X サーバーの下で実行してください (例: xvfb-run %1)\n")
                 .arg(name)},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.language);
            // teskcnfg's arguments would name a file: the display is missing before that counts.
            const Outcome o =
                RunWithout(program, {QStringLiteral("0000000000000000"), QStringLiteral("x")},
                           {{QString::fromLatin1(variable), QString::fromLatin1(row.language)}});
            EXPECT_FALSE(o.crashed);
            EXPECT_EQ(o.exitCode, kExitNoDisplay);
            EXPECT_EQ(o.err, row.line);
            EXPECT_TRUE(o.out.isEmpty());
        }
        // A display platform named without its display is no display either.
        const Outcome x11 = RunWithout(
            program, {}, {{"QT_QPA_PLATFORM", "xcb"}, {QString::fromLatin1(variable), "english"}});
        EXPECT_EQ(x11.exitCode, kExitNoDisplay);
        EXPECT_TRUE(x11.err.startsWith(QStringLiteral("no display: "))) << x11.err.toStdString();
    }
}

// A platform Qt cannot start (it would abort) ends the program with the same kind of line, after
// Qt's own word on what failed.
TEST(NoDisplay, APlatformThatCannotStartEndsWithTheLineNotAnAbort) {
    for (const auto& [program, variable] : kPrograms) {
        SCOPED_TRACE(program);
        const Outcome o = RunWithout(
            program, {},
            {{"QT_QPA_PLATFORM", "nonexistent"}, {QString::fromLatin1(variable), "english"}});
        EXPECT_FALSE(o.crashed);
        EXPECT_EQ(o.exitCode, kExitNoDisplay);
        EXPECT_TRUE(o.err.endsWith(
            QStringLiteral("no display: %1 cannot open a window on QT_QPA_PLATFORM=nonexistent; "
                           "run it on a desktop or under a virtual X server (for example: "
                           "xvfb-run %1)\n")
                .arg(QString::fromLatin1(program))))
            << o.err.toStdString();
    }
}

TEST(NoDisplay, HelpAndVersionNeedNone) {
    for (const auto& [program, variable] : kPrograms) {
        SCOPED_TRACE(program);
        for (const char* option : {"--help", "--version"}) {
            SCOPED_TRACE(option);
            const Outcome o = RunWithout(program, {QString::fromLatin1(option)});
            EXPECT_FALSE(o.crashed);
            EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
            EXPECT_FALSE(o.out.isEmpty());
        }
    }
}

TEST(NoDisplay, WhatCountsAsADisplay) {
    const struct {
        const char* display;
        const char* wayland;
        const char* platform;
        bool expected;
    } rows[] = {
        {nullptr, nullptr, nullptr, false},
        {"", "", "", false},
        {":0", nullptr, nullptr, true},
        {nullptr, "wayland-0", nullptr, true},
        {nullptr, nullptr, "offscreen", true},
        {nullptr, nullptr, "minimal", true},
        {nullptr, nullptr, "vnc:size=800x600", true},
        {nullptr, nullptr, "xcb", false},
        {nullptr, nullptr, "wayland-egl", false},
        {nullptr, nullptr, "wayland;xcb", false},
        {nullptr, nullptr, "wayland;offscreen", true},
        {":1", nullptr, "xcb", true},
    };
    const char* const names[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names)
        saved.push_back(std::getenv(name) ? std::optional<std::string>(std::getenv(name))
                                          : std::nullopt);
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << (row.display ? row.display : "-") << " "
                                          << (row.wayland ? row.wayland : "-") << " "
                                          << (row.platform ? row.platform : "-"));
        const char* const values[] = {row.display, row.wayland, row.platform};
        for (int i = 0; i < 3; ++i)
            values[i] ? ::setenv(names[i], values[i], 1) : ::unsetenv(names[i]);
        EXPECT_EQ(DisplayExpected(), row.expected);
    }
    for (int i = 0; i < 3; ++i)
        saved[i] ? ::setenv(names[i], saved[i]->c_str(), 1) : ::unsetenv(names[i]);
}

} // namespace
