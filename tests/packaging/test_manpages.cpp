// The installed manual pages, English and Japanese: groff and man render each without a
// warning on an 80-column terminal, and each names every switch, subcommand, environment
// variable and file that the program's --help in that language names.
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include "installed_suite.h"
#include "qt_print.h"

namespace {

using namespace packaging_test;

struct Page {
    const Program* program;
    bool japanese;

    QString Path() const {
        return QStringLiteral("share/man/%1man1/%2.1.gz")
            .arg(japanese ? QStringLiteral("ja/") : QString(), QLatin1String(program->name));
    }
    std::string Name() const {
        return std::string(program->name) + (japanese ? " (Japanese)" : " (English)");
    }
};

class ManualPages : public InstalledSuite {
protected:
    void SetUp() override {
        for (const char* tool : {"man", "groff", "gzip", "sh"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed (tools/setup.sh installs it)";
    }

    static QList<Page> Pages() {
        QList<Page> pages;
        for (const Program& p : kPrograms)
            if (Built(p))
                pages << Page{&p, false} << Page{&p, true};
        return pages;
    }

    // The page as man shows it on an 80-column terminal, overstriking removed.
    static Result Render(const Page& page) {
        QProcessEnvironment env = BareEnvironment();
        env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
        for (const char* key : {"MANPAGER", "PAGER", "MANROFFOPT", "MAN_KEEP_FORMATTING"})
            env.remove(QLatin1String(key));
        Result r = RunProgram(QStringLiteral("man"),
                              {QStringLiteral("--warnings=w"), QStringLiteral("-E"),
                               QStringLiteral("UTF-8"), QStringLiteral("-l"), Staged(page.Path())},
                              env);
        r.out.remove(QRegularExpression(QStringLiteral(".\\x08")));
        return r;
    }

    // What --help prints in the page's language.
    static QString Help(const Page& page) {
        QProcessEnvironment env = BareEnvironment();
        env.insert(QLatin1String(page.program->languageVariable),
                   page.japanese ? QStringLiteral("ja") : QStringLiteral("en"));
        const Result r = RunProgram(Staged(QStringLiteral("bin/") + page.program->name),
                                    {QStringLiteral("--help")}, env);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        return r.out;
    }
};

// Columns a character takes on a terminal: two for the wide East Asian ranges.
int Columns(const QString& line) {
    int columns = 0;
    for (const uint c : line.toUcs4()) {
        if (c == '\t')
            columns += 8 - columns % 8;
        else
            columns += (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                               (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                               (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                               (c >= 0xFFE0 && c <= 0xFFE6)
                           ? 2
                           : 1;
    }
    return columns;
}

TEST_F(ManualPages, RenderWithoutWarningsWithinEightyColumns) {
    for (const Page& page : Pages()) {
        SCOPED_TRACE(page.Name());
        ASSERT_TRUE(QFile::exists(Staged(page.Path()))) << page.Path().toStdString();

        // groff with every warning on, as lintian's check does it through man.
        const Result groff = RunProgram(
            QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("gzip -dc \"$1\" | groff -ww -man -k -Tutf8 -z"),
             QStringLiteral("sh"), Staged(page.Path())},
            BareEnvironment());
        EXPECT_EQ(groff.code, 0);
        EXPECT_EQ(groff.err, QString());

        const Result man = Render(page);
        EXPECT_EQ(man.code, 0);
        EXPECT_EQ(man.err, QString());
        const QStringList lines = man.out.split(QLatin1Char('\n'));
        for (const QString& line : lines)
            EXPECT_LE(Columns(line), 80) << line.toStdString();
        // The first section is the name line that whatis and apropos read.
        ASSERT_GE(lines.size(), 4) << man.out.toStdString();
        EXPECT_TRUE(lines[3].startsWith(QStringLiteral("       %1 - ").arg(page.program->name)))
            << lines[3].toStdString();
    }
}

TEST_F(ManualPages, NameEverythingTheHelpNames) {
    // Switches (long and short), subcommands (an indented lower-case word at the start of a help
    // line), environment variables and paths; their edges are Latin, whatever text is around.
    const QList<QRegularExpression> kinds = {
        QRegularExpression(QStringLiteral("(?<![A-Za-z0-9_-])--?[A-Za-z][a-z0-9-]*")),
        QRegularExpression(QStringLiteral("^  ([a-z]{2,})(?= )"),
                           QRegularExpression::MultilineOption),
        QRegularExpression(QStringLiteral("(?<![A-Za-z0-9_])[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+")),
        QRegularExpression(QStringLiteral("(?<![A-Za-z0-9_.])\\.?(?:/[A-Za-z0-9_.-]+){2,}")),
    };
    for (const Page& page : Pages()) {
        SCOPED_TRACE(page.Name());
        const QString help = Help(page);
        const Result man = Render(page);
        ASSERT_EQ(man.code, 0) << man.err.toStdString();
        QSet<QString> names;
        for (const QRegularExpression& kind : kinds)
            for (const QRegularExpressionMatch& m : kind.globalMatch(help)) {
                QString name = m.captured(m.lastCapturedIndex());
                while (name.endsWith(QLatin1Char('.'))) // a path that ends a sentence
                    name.chop(1);
                names.insert(name);
            }
        EXPECT_FALSE(names.isEmpty()) << help.toStdString();
        for (const QString& name : names) {
            const QRegularExpression word(QStringLiteral("(?<![A-Za-z0-9_-])%1(?![A-Za-z0-9_-])")
                                              .arg(QRegularExpression::escape(name)));
            EXPECT_TRUE(man.out.contains(word))
                << name.toStdString() << " is in the --help of " << page.program->name
                << " but not in its page " << page.Path().toStdString()
                << " (sources: packaging/man/)";
        }
    }
}

} // namespace
