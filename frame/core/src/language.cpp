// Language choice from the environment, and switching the runtime to it.
#include "tesk/frame/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <clocale>
#include <cstdlib>

#include "tesk/frame/texts.h"

QString LanguageRecord::VersionTableName() const {
    return QStringLiteral("%1%2")
        .arg(langId, 4, 16, QLatin1Char('0'))
        .arg(codePage, 4, 16, QLatin1Char('0'))
        .toUpper();
}

int ParseLanguage(const QString& value) {
    const QString v = value.toLower();
    if (v == QLatin1String("japanese") || v == QLatin1String("japan") || v == QLatin1String("jp") ||
        v == QLatin1String("ja"))
        return kLanguageJapanese;
    if (v == QLatin1String("english") || v == QLatin1String("en") || v == QLatin1String("us"))
        return kLanguageEnglish;
    return kLanguageUndecided;
}

std::uint16_t UserDefaultLanguageId() {
    return QLocale::system().language() == QLocale::Japanese ? kLangIdJapanese : kLangIdEnglish;
}

QString UserDefaultLocaleName() {
    return QLocale::system().name();
}

QString MatchTextLanguage(const QString& value) {
    QString name = value.toLower();
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    for (QChar end : {QLatin1Char('.'), QLatin1Char('@')}) {
        const qsizetype at = name.indexOf(end);
        if (at >= 0)
            name.truncate(at);
    }
    const QString language = name.section(QLatin1Char('_'), 0, 0);
    if (language.isEmpty() || language == QLatin1String("en") || language == QLatin1String("ja") ||
        language == QLatin1String("c") || language == QLatin1String("posix") ||
        ParseLanguage(language) != kLanguageUndecided)
        return QString();
    const QStringList codes = TextLanguages();
    for (const QString& code : {name, language})
        if (codes.indexOf(code, 2) >= 2)
            return code;
    return QString();
}

LanguageRecord ChooseLanguage(const char* programVariable, std::uint16_t userDefaultLangId,
                              const QString& userLocale) {
    const char* value = programVariable ? std::getenv(programVariable) : nullptr;
    if (!value || !*value)
        value = std::getenv("VX_GLOBAL_LANGUAGE");
    QString code;
    int choice = kLanguageUndecided;
    if (value && *value) {
        const QString word = QString::fromLocal8Bit(value);
        choice = ParseLanguage(word);
        if (choice == kLanguageUndecided)
            code = MatchTextLanguage(word);
    }
    if (choice == kLanguageUndecided && code.isEmpty()) {
        if (userDefaultLangId == kLangIdJapanese)
            choice = kLanguageJapanese;
        else
            code = MatchTextLanguage(userLocale);
    }
    if (choice == kLanguageUndecided)
        choice = code.isEmpty() ? kLanguageEnglish : kLanguageOther;

    LanguageRecord r;
    r.choice = choice;
    r.langId = choice == kLanguageJapanese ? kLangIdJapanese : kLangIdEnglish;
    r.codePage = kVersionCodePage;
    switch (choice) {
    case kLanguageJapanese:
        r.localeName = QStringLiteral("japanese");
        r.code = QStringLiteral("ja");
        break;
    case kLanguageOther:
        r.localeName = r.code = code;
        break;
    default:
        r.localeName = QStringLiteral("english");
        r.code = QStringLiteral("en");
    }
    return r;
}

namespace {

// Qt's own texts (standard buttons such as Yes, No, Cancel) follow the chosen language.
void ApplyQtCatalogue(const QString& code) {
    static QTranslator* catalogue = nullptr;
    if (!QCoreApplication::instance())
        return;
    if (catalogue) {
        QCoreApplication::removeTranslator(catalogue);
        delete catalogue;
        catalogue = nullptr;
    }
    if (code == QLatin1String("en"))
        return;
    auto* t = new QTranslator;
    if (t->load(QStringLiteral("qtbase_") + code,
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(t);
        catalogue = t;
    } else {
        delete t;
    }
}

} // namespace

bool ApplyLanguage(const LanguageRecord& record) {
    const QString code = record.IsJapanese()               ? QStringLiteral("ja")
                         : record.choice == kLanguageOther ? record.code
                                                           : QStringLiteral("en");
    SetTextLanguageCode(code);
    ApplyQtCatalogue(code);
    // The texts come from our own tables; the runtime locale only follows when the
    // system has a locale of that language (keeping the character set in use).
    static const char* const japanese[] = {"ja_JP.UTF-8", "ja_JP.utf8", "ja_JP"};
    static const char* const english[] = {"en_US.UTF-8", "en_US.utf8", "C.UTF-8"};
    const char* const* names = record.IsJapanese() ? japanese : english;
    for (int i = 0; i < 3; ++i) {
        if (std::setlocale(LC_ALL, names[i])) {
            QLocale::setDefault(
                QLocale(record.IsJapanese() ? QLocale::Japanese : QLocale::English));
            return true;
        }
    }
    QLocale::setDefault(QLocale(record.IsJapanese() ? QLocale::Japanese : QLocale::English));
    return false;
}
