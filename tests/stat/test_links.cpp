// teskstat runs without a display: of Qt it links the Core alone, neither in its build
// (every library it is linked against, through the link interfaces) nor in its program
// file (the libraries the dynamic loader must find). The metrics exporter's libraries are
// the exporter program's alone.
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

#include "teskstat_links.h"

namespace {

// Qt modules that need a display, and the frame's window part that brings them.
const QRegularExpression
    kWindowed(QStringLiteral("^(Qt6?::(Gui|Widgets|OpenGL|OpenGLWidgets)(Private)?|tesk_frame)$|"
                             "libQt6(Gui|Widgets|OpenGL|OpenGLWidgets)\\.so"));

TEST(Links, TheBuildLinksNoWindowedQt) {
    const QStringList closure =
        QString::fromUtf8(TESK_LINK_CLOSURE).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The walk reached the libraries teskstat needs (else finding nothing would prove nothing).
    for (const char* needed : {"teskstat_core", "tesk_frame_core", "teskdiag_query", "Qt6::Core"})
        EXPECT_TRUE(closure.contains(QLatin1String(needed))) << needed << "\n" << TESK_LINK_CLOSURE;
    for (const QString& name : closure)
        EXPECT_FALSE(kWindowed.match(name).hasMatch()) << name.toStdString();
}

// The libraries a program file names for the dynamic loader.
QStringList Needed(const std::string& program) {
    const std::string command = "readelf -d '" + program + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (!pipe)
        return {};
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << output;
    QStringList needed;
    static const QRegularExpression line(QStringLiteral("\\(NEEDED\\).*\\[([^\\]]+)\\]"));
    for (const auto& m : line.globalMatch(QString::fromUtf8(output)))
        needed << m.captured(1);
    return needed;
}

TEST(Links, TheProgramNeedsQtCoreAndTheLibraryOnly) {
    const QStringList needed = Needed(std::string(TESK_BINARY_DIR) + "/bin/teskstat");
    EXPECT_EQ(needed.filter(QStringLiteral("libQt6Core.so")).size(), 1)
        << needed.join(' ').toStdString();
    EXPECT_TRUE(needed.filter(QStringLiteral("prometheus")).isEmpty())
        << needed.join(' ').toStdString();
    for (const QString& library : needed)
        EXPECT_FALSE(kWindowed.match(library).hasMatch()) << library.toStdString();

    const QStringList exporter =
        Needed(std::string(TESK_BINARY_DIR) + "/libexec/tesk/teskstat-exporter");
    EXPECT_FALSE(exporter.filter(QStringLiteral("libprometheus-cpp-pull")).isEmpty())
        << exporter.join(' ').toStdString();
    for (const QString& library : exporter)
        EXPECT_FALSE(kWindowed.match(library).hasMatch()) << library.toStdString();
}

} // namespace
