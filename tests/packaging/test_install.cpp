// The installed suite: cmake --install of this build into a staging folder, the layout it
// leaves (programs, menu entries, icons, machine-wide files) and the information switches
// of the installed programs in both languages, without a display.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include "tesk/config.h"

namespace {

struct Program {
    const char* name;
    const char* languageVariable;
    bool desktop; // has a menu entry and an icon
};
const Program kPrograms[] = {
    {"teskmgrc", "TESKMGRC_LANGUAGE", true},  {"teskmgru", "TESKMGRU_LANGUAGE", true},
    {"teskdiag", "TESKDIAG_LANGUAGE", true},  {"teskcnfg", "TESKCNFG_LANGUAGE", true},
    {"teskstat", "TESKSTAT_LANGUAGE", false},
};

bool Built(const Program& p) {
    return QString::fromLatin1(TESK_BUILT_PROGRAMS)
        .split(QLatin1Char(' '))
        .contains(QLatin1String(p.name));
}

QString ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// English and Japanese texts of one number in a program's text table.
QStringList SourceText(const QString& set, const QString& number) {
    for (const QString& line :
         ReadAll(QStringLiteral(TESK_SOURCE_DIR "/res/%1/strings.tsv").arg(set)).split('\n')) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() == 3 && f[0] == number)
            return {f[1], f[2]};
    }
    return {};
}

// The keys of the [Desktop Entry] group.
QMap<QString, QString> DesktopEntry(const QString& path) {
    QMap<QString, QString> keys;
    bool inGroup = false;
    for (const QString& line : ReadAll(path).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('[')))
            inGroup = line == QLatin1String("[Desktop Entry]");
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (inGroup && eq > 0)
            keys.insert(line.left(eq), line.mid(eq + 1));
    }
    return keys;
}

struct Result {
    int code = -1;
    QString out, err;
};

// Runs a program for at most 20 s with the given environment.
Result RunProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Result r;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = QStringLiteral("did not end within 20 s");
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err += QString::fromUtf8(p.readAllStandardError());
    return r;
}

// No display of any kind and no language chosen, except what a test sets.
QProcessEnvironment BareEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : env.keys())
        if (key.endsWith(QLatin1String("_LANGUAGE")) || key == QLatin1String("DISPLAY") ||
            key == QLatin1String("WAYLAND_DISPLAY") || key.startsWith(QLatin1String("QT_QPA")))
            env.remove(key);
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return env;
}

class InstalledSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_stage = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(s_stage->isValid());
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(TESK_CMAKE_COMMAND),
                      {QStringLiteral("--install"), QStringLiteral(TESK_BINARY_DIR),
                       QStringLiteral("--prefix"), s_stage->path()});
        ASSERT_TRUE(install.waitForFinished(120000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAll().constData();
    }
    static void TearDownTestSuite() { s_stage.reset(); }

    static QString Staged(const QString& relative) { return s_stage->filePath(relative); }

    static std::unique_ptr<QTemporaryDir> s_stage;
};
std::unique_ptr<QTemporaryDir> InstalledSuite::s_stage;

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
    // The texts and images are compiled in: no library or data folder beside these.
    const QStringList top = QDir(s_stage->path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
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
