// --version and --help, answered before the start sequence needs a display.
#include "tesk/frame/infooptions.h"

#include <cstdio>

#include "tesk/frame/encoding.h"
#include "tesk/frame/language.h"
#include "tesk/frame/program.h"
#include "tesk/frame/texts.h"
#include "tesk/frame/versioninfo.h"

LanguageRecord SelectStartTexts(const ToolProgram& program) {
    SetProgramTextSet(QString::fromLatin1(program.textSet ? program.textSet : ""));
    const LanguageRecord language =
        ChooseLanguage(program.languageVariable, UserDefaultLanguageId(), UserDefaultLocaleName());
    SetTextLanguageCode(language.code);
    return language;
}

bool InfoOptionText(const ToolProgram& program, const QStringList& arguments, QString* text) {
    if (arguments.isEmpty())
        return false;
    const QString& option = arguments.first();
    const bool version = option == QLatin1String("--version");
    if (!version && option != QLatin1String("--help"))
        return false;

    const LanguageRecord language = SelectStartTexts(program);
    if (!version) {
        if (!HasText(kTextProgramHelp))
            return false;
        *text = LoadText(kTextProgramHelp);
        if (!text->endsWith(QLatin1Char('\n')))
            text->append(QLatin1Char('\n'));
        return true;
    }
    // The lines of the version dialog, in its order; a missing text leaves no line.
    const CVersionInfo info;
    auto value = [&](const char* name) {
        return info.QueryValue(language.langId, language.codePage, QString::fromLatin1(name));
    };
    const QStringList lines = {value("InternalName"), value("FileDescription"),
                               CVersionInfo::ReformatVersion(value("FileVersion")),
                               value("LegalCopyright"), LoadText(kTextAllRights)};
    text->clear();
    for (const QString& line : lines)
        if (!line.isEmpty())
            text->append(line + QLatin1Char('\n'));
    return true;
}

int RunInfoOptions(const ToolProgram& program, int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc && i < 2; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QString text;
    if (!InfoOptionText(program, arguments, &text))
        return -1;
    const QByteArray bytes = ToLocal8(text);
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
