// teskstat runs without a display: of Qt it links the Core alone, neither in its build
// (every library it is linked against, through the link interfaces) nor in its program
// file (the libraries the dynamic loader must find).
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

TEST(Links, TheProgramNeedsQtCoreOnly) {
    const std::string command =
        "readelf -d '" + std::string(TESK_BINARY_DIR) + "/bin/teskstat' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    ASSERT_EQ(::pclose(pipe), 0) << output;

    QStringList needed;
    static const QRegularExpression line(QStringLiteral("\\(NEEDED\\).*\\[([^\\]]+)\\]"));
    for (const auto& m : line.globalMatch(QString::fromUtf8(output)))
        needed << m.captured(1);
    EXPECT_TRUE(needed.filter(QStringLiteral("libQt6Core.so")).size() == 1) << output;
    for (const QString& library : needed)
        EXPECT_FALSE(kWindowed.match(library).hasMatch()) << library.toStdString();
}

} // namespace
