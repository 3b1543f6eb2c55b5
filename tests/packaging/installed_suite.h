// The installed suite for the packaging tests: cmake --install of this build into a staging
// folder once per test program, the programs it holds, and helpers to read its files and
// run its programs.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace packaging_test {

struct Program {
    const char* name;
    const char* languageVariable;
    bool desktop; // has a menu entry and an icon
};
inline const Program kPrograms[] = {
    {"teskmgrc", "TESKMGRC_LANGUAGE", true},  {"teskmgru", "TESKMGRU_LANGUAGE", true},
    {"teskdiag", "TESKDIAG_LANGUAGE", true},  {"teskcnfg", "TESKCNFG_LANGUAGE", true},
    {"teskstat", "TESKSTAT_LANGUAGE", false},
};

inline bool Built(const Program& p) {
    return QString::fromLatin1(TESK_BUILT_PROGRAMS)
        .split(QLatin1Char(' '))
        .contains(QLatin1String(p.name));
}

inline QString ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// English and Japanese texts of one number in a program's text table.
inline QStringList SourceText(const QString& set, const QString& number) {
    for (const QString& line :
         ReadAll(QStringLiteral(TESK_SOURCE_DIR "/res/%1/strings.tsv").arg(set)).split('\n')) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() == 3 && f[0] == number)
            return {f[1], f[2]};
    }
    return {};
}

// The keys of the [Desktop Entry] group.
inline QMap<QString, QString> DesktopEntry(const QString& path) {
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
inline Result RunProgram(const QString& program, const QStringList& args,
                         const QProcessEnvironment& env) {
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
inline QProcessEnvironment BareEnvironment() {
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

    static inline std::unique_ptr<QTemporaryDir> s_stage;
};

} // namespace packaging_test
