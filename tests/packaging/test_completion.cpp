// The installed bash completion of teskstat, run by a real bash against the installed
// program and the simulator: subcommands and switches as the program's --help lists them,
// file names after --config, and the application, option and user names the server lists.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include "installed_suite.h"
#include "qt_print.h"
#include "sim_process.h"

namespace {

using namespace packaging_test;
using tesk_test::client_config_file;
using tesk_test::sim_process;

class Completion : public InstalledSuite {
protected:
    void SetUp() override {
        if (!QFileInfo(Staged(QStringLiteral("bin/teskstat"))).isExecutable())
            GTEST_SKIP() << "teskstat is not built";
        m_bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
        if (m_bash.isEmpty())
            GTEST_SKIP() << "bash is not installed";
    }

    // The completions bash offers for the words of a command line, the cursor at the end of
    // the last word; the completion loaded as bash-completion loads it, from its file.
    QStringList Complete(const QStringList& words) const {
        QProcessEnvironment env = BareEnvironment();
        env.insert(QStringLiteral("PATH"),
                   Staged(QStringLiteral("bin")) + QLatin1Char(':') + env.value("PATH"));
        const QString script = QStringLiteral(
            "source \"$1\" && shift || exit 99\n"
            "complete -p teskstat | grep -qx 'complete -F _teskstat teskstat' || exit 98\n"
            "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1))\n"
            "COMP_LINE=\"$*\"; COMP_POINT=${#COMP_LINE}\n"
            "_teskstat || exit 97\n"
            "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
        const Result r = RunProgram(
            m_bash,
            QStringList{QStringLiteral("--norc"), QStringLiteral("--noprofile"),
                        QStringLiteral("-c"), script, QStringLiteral("bash"),
                        Staged(QStringLiteral("share/bash-completion/completions/teskstat"))} +
                words,
            env);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(r.err, QString());
        QStringList offered = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        offered.sort();
        return offered;
    }

    static QStringList Sorted(QStringList list) {
        list.sort();
        return list;
    }

    // What teskstat --help lists: the switches, and the indented lower-case words that
    // begin the lines of its subcommands.
    static QStringList HelpWords(const QString& pattern) {
        QProcessEnvironment env = BareEnvironment();
        env.insert(QStringLiteral("TESKSTAT_LANGUAGE"), QStringLiteral("en"));
        const Result help =
            RunProgram(Staged(QStringLiteral("bin/teskstat")), {QStringLiteral("--help")}, env);
        QStringList words;
        for (const QRegularExpressionMatch& m :
             QRegularExpression(pattern, QRegularExpression::MultilineOption).globalMatch(help.out))
            if (!words.contains(m.captured(1)))
                words << m.captured(1);
        return Sorted(words);
    }

    QString m_bash;
};

TEST_F(Completion, SubcommandsSwitchesAndFilesAsTheProgramListsThem) {
    const QStringList subcommands = HelpWords(QStringLiteral("^  ([a-z]{2,}) "));
    EXPECT_TRUE(subcommands.contains(QStringLiteral("options")) &&
                subcommands.contains(QStringLiteral("release")))
        << subcommands.join(' ').toStdString();
    const QStringList switches = HelpWords(QStringLiteral("^ +(--[a-z][a-z0-9-]*)"));
    EXPECT_TRUE(switches.contains(QStringLiteral("--config")));

    EXPECT_EQ(Complete({"teskstat", ""}), subcommands);
    EXPECT_EQ(Complete({"teskstat", "--json", "help", ""}), subcommands);
    EXPECT_EQ(Complete({"teskstat", "--"}), Sorted(switches + QStringList{"--"}));
    EXPECT_EQ(Complete({"teskstat", "--c"}), (QStringList{"--config", "--csv"}));
    EXPECT_EQ(Complete({"teskstat", "--timeout", "5", "us"}), (QStringList{"used", "users"}));

    // A switch's file name, also written as --config=PATH (bash splits the word at "=").
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString config = dir.filePath(QStringLiteral("site.conf"));
    QFile(config).open(QIODevice::WriteOnly);
    EXPECT_EQ(Complete({"teskstat", "--config", dir.filePath(QStringLiteral("si"))}),
              QStringList{config});
    EXPECT_EQ(Complete({"teskstat", "--config", "=", dir.filePath(QStringLiteral("si"))}),
              QStringList{config});
    // No word of a subcommand's arguments is a switch value once the switch has its value.
    EXPECT_EQ(Complete({"teskstat", "--config", config, "rel"}), QStringList{"release"});
}

// Debian's bash-completion loads the file on the first completion of teskstat from the
// bash-completion/completions folder of a data folder: /usr/share for the package, the
// staging folder's share/ here.
TEST_F(Completion, BashCompletionLoadsItFromTheInstalledTree) {
    const QString loader = QStringLiteral("/usr/share/bash-completion/bash_completion");
    if (!QFileInfo::exists(loader))
        GTEST_SKIP() << "bash-completion is not installed";
    QProcessEnvironment env = BareEnvironment();
    env.insert(QStringLiteral("XDG_DATA_DIRS"), Staged(QStringLiteral("share")));
    const Result r =
        RunProgram(m_bash,
                   {QStringLiteral("--norc"), QStringLiteral("--noprofile"), QStringLiteral("-c"),
                    QStringLiteral("source \"$1\" && __load_completion teskstat && "
                                   "complete -p teskstat"),
                    QStringLiteral("bash"), loader},
                   env);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("complete -F _teskstat teskstat\n"));
}

TEST_F(Completion, NamesTheServerLists) {
    sim_process sim;
    client_config_file configured(sim); // the machine-wide setting names it
    const QString config = QString::fromStdString(configured.path());
    const QStringList apps = {"Circuit Analyser", "Drafting Studio", "Report Writer",
                              "Survey Toolkit"};
    const QStringList drafting = {"3D Viewer", "Base Drafting", "Batch Render", "Plot Export"};
    struct Case {
        const char* what;
        QStringList words;
        QStringList offered;
    };
    const Case cases[] = {
        {"applications of the located configuration", {"teskstat", "options", ""}, apps},
        {"applications, with --config",
         {"teskstat", "--config", config, "users", "D"},
         {"Drafting Studio"}},
        {"options, the application written with a backslash",
         {"teskstat", "holders", "Drafting\\ Studio", ""},
         drafting},
        {"options, the application in quotes, with --config=",
         {"teskstat", "--config", "=", config, "release", "'Drafting Studio'", "B"},
         {"Base Drafting", "Batch Render"}},
        {"a further option of release",
         {"teskstat", "release", "0x00001A2B", "10001", "P"},
         {"Plot Export"}},
        {"users of an application given by its code",
         {"teskstat", "used", "0x00001A2B", "a"},
         {"alice"}},
        {"an unknown application offers nothing", {"teskstat", "options", "Nothing", ""}, {}},
        {"nothing after the last argument", {"teskstat", "holders", "0x00001A2B", "10001", ""}, {}},
        {"one server named with --server and --port",
         {"teskstat", "--server", "127.0.0.1", "--port", QString::fromStdString(sim.port_text()),
          "options", "Re"},
         {"Report Writer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Complete(c.words), Sorted(c.offered));
    }

    // No server: nothing offered, and soon.
    sim.stop();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Complete({"teskstat", "options", ""}), QStringList());
    EXPECT_LT(clock.elapsed(), 15000);
}

} // namespace
