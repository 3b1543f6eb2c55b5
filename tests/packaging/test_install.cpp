// The installed suite: cmake --install of this build into a staging folder, the layout it
// leaves (programs, menu entries, icons, machine-wide files) and the information switches
// of the installed programs in both languages, without a display.
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include "installed_suite.h"
#include "qt_print.h"
#include "tesk/config.h"

namespace {

using namespace packaging_test;

TEST_F(InstalledSuite, LayoutHoldsProgramsIconsAndMachineWideFiles) {
    for (const Program& p : kPrograms) {
        if (!Built(p))
            continue;
        const QFileInfo exe(Staged(QStringLiteral("bin/%1").arg(QLatin1String(p.name))));
        EXPECT_TRUE(exe.isFile() && exe.isExecutable()) << p.name;
        if (!p.desktop)
            continue;
        EXPECT_TRUE(
            QFileInfo(
                Staged(QStringLiteral("share/applications/%1.desktop").arg(QLatin1String(p.name))))
                .isFile())
            << p.name;
        const QString icon = ReadAll(Staged(
            QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(QLatin1String(p.name))));
        EXPECT_TRUE(icon.contains(QLatin1String("<svg"))) << p.name;
    }
    // The texts and images are compiled in: no library or data folder beside these; lib/
    // holds only systemd's unit of the metrics exporter, libexec/ only the exporter's part of
    // teskstat, where teskstat looks for it.
    QStringList top = QDir(s_stage->path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (top.removeAll(QStringLiteral("lib")) > 0) {
        QDirIterator it(Staged("lib"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            EXPECT_TRUE(it.next().startsWith(Staged("lib/systemd/system/")))
                << it.filePath().toStdString();
    }
    if (top.removeAll(QStringLiteral("libexec")) > 0) {
        QDirIterator it(Staged("libexec"), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            EXPECT_EQ(it.next(), Staged("libexec/tesk/teskstat-exporter"));
        const QFileInfo exporter(Staged("libexec/tesk/teskstat-exporter"));
        EXPECT_TRUE(exporter.isFile() && exporter.isExecutable());
        // The installed teskstat finds it: one scrape of a server that is not there.
        const Result metrics =
            RunProgram(Staged("bin/teskstat"),
                       {QStringLiteral("--server"), QStringLiteral("127.0.0.1"),
                        QStringLiteral("--port"), QStringLiteral("1"), QStringLiteral("--timeout"),
                        QStringLiteral("2"), QStringLiteral("metrics")},
                       BareEnvironment());
        EXPECT_EQ(metrics.code, 0) << metrics.err.toStdString();
        EXPECT_TRUE(metrics.out.contains(QLatin1String("\ntesk_up 0\n")))
            << metrics.out.left(300).toStdString();
    }
    EXPECT_EQ(top, (QStringList{"bin", "etc", "share"}));

    // The machine-wide setting stays inside the staging folder and names a configuration
    // path at the final place of this build's prefix; the starter configuration beside it is
    // one the library reads.
    const QString setting = ReadAll(Staged("etc/brumel/lumora-config"));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^client-config=(/\\S*/quarvelc\\.conf)$"),
                           QRegularExpression::MultilineOption)
            .match(setting);
    ASSERT_TRUE(m.hasMatch()) << setting.toStdString();
    tsc_config config;
    ASSERT_EQ(tsc_config_read(QFile::encodeName(Staged("etc/quarvelc.conf")).constData(), &config),
              0);
    EXPECT_EQ(config.server_count, 0);
    EXPECT_STREQ(config.port, "12250");
}

TEST_F(InstalledSuite, MenuEntriesAreValidAndNamedInBothLanguages) {
    const QString validator =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    const QString setting = ReadAll(Staged("etc/brumel/lumora-config"));
    for (const Program& p : kPrograms) {
        if (!p.desktop || !Built(p))
            continue;
        SCOPED_TRACE(p.name);
        const QString path =
            Staged(QStringLiteral("share/applications/%1.desktop").arg(QLatin1String(p.name)));
        if (!validator.isEmpty()) {
            const Result v =
                RunProgram(validator, {path}, QProcessEnvironment::systemEnvironment());
            EXPECT_EQ(v.code, 0) << v.out.toStdString() << v.err.toStdString();
        }
        const QMap<QString, QString> e = DesktopEntry(path);
        // The menu shows the program's title in the desktop's language.
        const QStringList title = SourceText(QLatin1String(p.name), QStringLiteral("57344"));
        ASSERT_EQ(title.size(), 2);
        EXPECT_EQ(e.value("Name"), title[0]);
        EXPECT_EQ(e.value("Name[ja]"), title[1]);
        EXPECT_FALSE(e.value("Comment").isEmpty());
        EXPECT_FALSE(e.value("Comment[ja]").isEmpty());
        EXPECT_NE(e.value("Comment[ja]"), e.value("Comment"));
        EXPECT_EQ(e.value("Icon"), QLatin1String(p.name));
        // Exec names the installed program; the configuration tool gets the file the
        // machine-wide setting names.
        const QStringList exec = e.value("Exec").split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_FALSE(exec.isEmpty());
        EXPECT_EQ(exec.first(), QLatin1String(p.name));
        if (exec.size() > 1) {
            EXPECT_TRUE(setting.contains(QLatin1String("client-config=") + exec[1]))
                << exec[1].toStdString();
        }
    }
}

// --version and --help print in the language chosen by the program's variable, exit 0
// and need no display.
TEST_F(InstalledSuite, InformationSwitchesInBothLanguagesWithoutDisplay) {
    const QString version = QStringLiteral(TESK_PROJECT_VERSION ".0");
    for (const Program& p : kPrograms) {
        if (!Built(p))
            continue;
        const QString name = QLatin1String(p.name);
        const QString exe = Staged(QStringLiteral("bin/") + name);
        const QStringList title = SourceText(name, QStringLiteral("57344"));
        ASSERT_EQ(title.size(), 2) << p.name;
        for (int japanese = 0; japanese < 2; ++japanese) {
            QProcessEnvironment env = BareEnvironment();
            env.insert(QLatin1String(p.languageVariable),
                       japanese ? QStringLiteral("ja") : QStringLiteral("en"));
            SCOPED_TRACE(std::string(p.name) + (japanese ? " japanese" : " english"));

            const Result help = RunProgram(exe, {QStringLiteral("--help")}, env);
            EXPECT_EQ(help.code, 0) << help.err.toStdString();
            EXPECT_TRUE(help.out.startsWith(
                (japanese ? QStringLiteral("使い方: ") : QStringLiteral("Usage: ")) + name))
                << help.out.left(200).toStdString();
            EXPECT_EQ(help.err, QString());

            if (name == QLatin1String("teskstat"))
                continue; // a command line tool with its own switches
            const Result v = RunProgram(exe, {QStringLiteral("--version")}, env);
            EXPECT_EQ(v.code, 0) << v.err.toStdString();
            EXPECT_EQ(v.err, QString());
            const QStringList lines = v.out.split(QLatin1Char('\n'));
            ASSERT_GE(lines.size(), 5) << v.out.toStdString();
            EXPECT_EQ(lines[0], name.toUpper());
            EXPECT_EQ(lines[1], title[japanese]);
            EXPECT_EQ(lines[2], version);
        }
    }
}

} // namespace
