// Language of the user interface: the choice from the environment and its record.
#pragma once

#include <QString>
#include <cstdint>

enum LanguageChoice : int {
    kLanguageUndecided = 0,
    kLanguageJapanese = 1,
    kLanguageEnglish = 2,
    kLanguageOther = 3, // a further language of the text tables (LanguageRecord::code)
};

inline constexpr std::uint16_t kLangIdEnglish = 0x0409;
inline constexpr std::uint16_t kLangIdJapanese = 0x0411;
inline constexpr std::uint16_t kVersionCodePage = 0x04B0;

// The language record every program holds from start to end.
// A further language shows its own texts; its version table, Qt's formats and the runtime
// locale are English.
struct LanguageRecord {
    int choice = kLanguageEnglish;                  // 1 Japanese, 2 English, 3 another
    std::uint16_t langId = kLangIdEnglish;          // 0x0411 for Japanese, else 0x0409
    std::uint16_t codePage = kVersionCodePage;      // always 0x04B0
    QString localeName = QStringLiteral("english"); // "english", "japanese" or the code
    QString code = QStringLiteral("en");            // the texts' column: "en", "ja", "de", ...

    bool IsJapanese() const { return choice == kLanguageJapanese; }
    // "040904B0" or "041104B0": names the version table of this language.
    QString VersionTableName() const;
};

// Case-insensitive parse: "japanese", "japan", "jp", "ja" -> 1; "english", "en",
// "us" -> 2; anything else (including empty) -> 0.
int ParseLanguage(const QString& value);

// The user's default language identifier: 0x0411 when the system locale is
// Japanese (LC_ALL / LC_MESSAGES / LANG as Qt reads them), else 0x0409.
std::uint16_t UserDefaultLanguageId();

// The user's locale by name ("de_DE", "C"), as Qt reads it from the same variables.
QString UserDefaultLocaleName();

// The further language of the loaded text tables (TextLanguages, beyond "en" and "ja") that a
// value names: a code or a locale name, in any case ("de", "DE", "de_DE.UTF-8", "pt-BR",
// "sr_RS@latin"): the column named by the whole name without its character set and modifier
// ("pt_br"), else by its language ("pt"). Empty when there is none, and always for a value of
// English, Japanese, C or POSIX, without loading the tables.
QString MatchTextLanguage(const QString& value);

// Chooses the language: reads the variable named programVariable (for example
// "TESKMGRC_LANGUAGE"); when it is unset or empty reads VX_GLOBAL_LANGUAGE. Only the
// first non-empty variable is parsed (an unknown word in the program's variable does
// not consult the global one): ParseLanguage's words, else a further language of the
// loaded tables (MatchTextLanguage). Undecided falls back to userDefaultLangId when it is
// Japanese, else to the further language userLocale names, else to English.
// programVariable may be null (then only the global variable is read). The program's text
// set is named (SetProgramTextSet) before, so that its further languages count.
LanguageRecord ChooseLanguage(const char* programVariable, std::uint16_t userDefaultLangId,
                              const QString& userLocale = QString());

// Applies the record: LoadText language, Qt's own catalogue (qtbase_ja or qtbase_<code>, when
// installed, for standard buttons) while a QCoreApplication exists, and the C runtime locale (all
// categories) set to the record's language when the system has such a locale; left unchanged when
// it has not (English for a further language). Returns true when the runtime locale was switched.
bool ApplyLanguage(const LanguageRecord& record);
