// The installed AppStream metadata of the four desktop programs: valid for appstreamcli's
// pedantic check, named like the menu entries in both languages, pointing at the installed
// menu entry and program, and naming as screenshots the pictures the screenshot test takes.
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>
#include <QXmlStreamReader>

#include "installed_suite.h"
#include "qt_print.h"

namespace {

using namespace packaging_test;

struct Image {
    QString language, url;
};

// What the tests read of one metainfo file.
struct Metainfo {
    QString id, launchable, binary, homepage, release;
    QMap<QString, QString> name, summary; // by language, "" for the untranslated text
    QList<Image> images;
    QString error;
};

Metainfo ReadMetainfo(const QString& path) {
    Metainfo m;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m.error = QStringLiteral("cannot open ") + path;
        return m;
    }
    QXmlStreamReader xml(&file);
    QStringList open; // the elements around the current one
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement()) {
            open.removeLast();
            continue;
        }
        if (!xml.isStartElement())
            continue;
        const QString element = xml.name().toString();
        const QString parent = open.isEmpty() ? QString() : open.last();
        const QString language = xml.attributes().value(QStringLiteral("xml:lang")).toString();
        const QString type = xml.attributes().value(QStringLiteral("type")).toString();
        const QString version = xml.attributes().value(QStringLiteral("version")).toString();
        open << element;
        if (parent == QLatin1String("component")) {
            if (element == QLatin1String("id"))
                m.id = xml.readElementText();
            else if (element == QLatin1String("name"))
                m.name.insert(language, xml.readElementText());
            else if (element == QLatin1String("summary"))
                m.summary.insert(language, xml.readElementText());
            else if (element == QLatin1String("launchable"))
                m.launchable = xml.readElementText();
            else if (element == QLatin1String("url") && type == QLatin1String("homepage"))
                m.homepage = xml.readElementText();
            else
                continue;
            open.removeLast(); // readElementText() consumed the end
        } else if (parent == QLatin1String("provides") && element == QLatin1String("binary")) {
            m.binary = xml.readElementText();
            open.removeLast();
        } else if (parent == QLatin1String("screenshot") && element == QLatin1String("image")) {
            m.images << Image{language, xml.readElementText()};
            open.removeLast();
        } else if (parent == QLatin1String("releases") && element == QLatin1String("release") &&
                   m.release.isEmpty()) {
            m.release = version;
        }
    }
    if (xml.hasError())
        m.error = path + QStringLiteral(": ") + xml.errorString();
    return m;
}

class Metadata : public InstalledSuite {
protected:
    // The one metainfo file of a program, named after its component ID "<prefix>.<name>".
    static QString MetainfoPath(const Program& p) {
        const QStringList found =
            QDir(Staged(QStringLiteral("share/metainfo")))
                .entryList({QStringLiteral("*.%1.metainfo.xml").arg(p.name)}, QDir::Files);
        EXPECT_EQ(found.size(), 1) << p.name;
        return found.isEmpty() ? QString() : Staged(QStringLiteral("share/metainfo/") + found[0]);
    }
};

TEST_F(Metadata, EveryDesktopProgramsMetainfoIsValidAndMatchesItsMenuEntry) {
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
    for (const Program& p : kPrograms) {
        if (!p.desktop || !Built(p))
            continue;
        SCOPED_TRACE(p.name);
        const QString path = MetainfoPath(p);
        ASSERT_FALSE(path.isEmpty());
        if (!validator.isEmpty()) {
            // --no-net: nothing leaves the machine (the URLs are not fetched).
            const Result v =
                RunProgram(validator,
                           {QStringLiteral("validate"), QStringLiteral("--pedantic"),
                            QStringLiteral("--no-net"), QStringLiteral("--no-color"), path},
                           BareEnvironment());
            EXPECT_EQ(v.code, 0) << v.out.toStdString() << v.err.toStdString();
            // Not even a pedantic remark or a hint.
            EXPECT_FALSE(v.out.contains(QRegularExpression(QStringLiteral("^[EWIP]: "),
                                                           QRegularExpression::MultilineOption)))
                << v.out.toStdString();
        }

        const Metainfo m = ReadMetainfo(path);
        ASSERT_EQ(m.error, QString());
        EXPECT_EQ(QFileInfo(path).fileName(), m.id + QStringLiteral(".metainfo.xml"));
        EXPECT_TRUE(m.id.endsWith(QLatin1Char('.') + QLatin1String(p.name))) << m.id.toStdString();
        const QMap<QString, QString> entry =
            DesktopEntry(Staged(QStringLiteral("share/applications/%1.desktop").arg(p.name)));
        EXPECT_EQ(m.name.value(QString()), entry.value(QStringLiteral("Name")));
        EXPECT_EQ(m.name.value(QStringLiteral("ja")), entry.value(QStringLiteral("Name[ja]")));
        EXPECT_FALSE(m.summary.value(QString()).isEmpty());
        EXPECT_FALSE(m.summary.value(QStringLiteral("ja")).isEmpty());
        EXPECT_NE(m.summary.value(QStringLiteral("ja")), m.summary.value(QString()));
        EXPECT_EQ(m.launchable, QLatin1String(p.name) + QStringLiteral(".desktop"));
        EXPECT_EQ(m.binary, QLatin1String(p.name));
        EXPECT_TRUE(QFileInfo(Staged(QStringLiteral("bin/") + m.binary)).isExecutable());
        EXPECT_EQ(m.release, QStringLiteral(TESK_PROJECT_VERSION));
        // The screenshots are published in the home page's screenshots/ folder.
        const QUrl home(m.homepage);
        EXPECT_EQ(home.scheme(), QStringLiteral("https")) << m.homepage.toStdString();
        for (const Image& image : m.images) {
            const QString folder = m.homepage.endsWith(QLatin1Char('/'))
                                       ? m.homepage + QStringLiteral("screenshots/")
                                       : m.homepage + QStringLiteral("/screenshots/");
            EXPECT_TRUE(image.url.startsWith(folder)) << image.url.toStdString();
        }
    }
}

// The screenshot test writes <program>-<en|ja>-<page>.png; the metainfo names those files,
// the Japanese pictures for Japanese.
TEST_F(Metadata, ScreenshotsAreThePicturesTheScreenshotTestTakes) {
#ifndef TESK_SCREENSHOT_TEST
    GTEST_SKIP() << "the screenshot test of teskmgrc is not built";
#else
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    QProcessEnvironment env = BareEnvironment();
    env.insert(QStringLiteral("TESK_SCREENSHOT_DIR"), pictures.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const Result shots =
        RunProgram(QStringLiteral(TESK_SCREENSHOT_TEST), {QStringLiteral("--gtest_brief=1")}, env);
    ASSERT_EQ(shots.code, 0) << shots.out.toStdString() << shots.err.toStdString();
    const QStringList files = QDir(pictures.path()).entryList(QDir::Files);
    const QSet<QString> taken(files.begin(), files.end());
    ASSERT_FALSE(taken.isEmpty());

    int named = 0;
    for (const Program& p : kPrograms) {
        if (!p.desktop || !Built(p))
            continue;
        for (const Image& image : ReadMetainfo(MetainfoPath(p)).images) {
            const QString file = QUrl(image.url).fileName();
            EXPECT_TRUE(taken.contains(file)) << image.url.toStdString();
            const QString language =
                image.language.isEmpty() ? QStringLiteral("en") : image.language;
            EXPECT_TRUE(file.startsWith(QStringLiteral("%1-%2-").arg(p.name, language)))
                << image.url.toStdString();
            ++named;
        }
    }
    EXPECT_GT(named, 0);
#endif
}

} // namespace
