// Language of the user interface: the choice from the environment and its record.
#pragma once

#include <QString>
#include <cstdint>

enum LanguageChoice : int {
    kLanguageUndecided = 0,
    kLanguageJapanese = 1,
    kLanguageEnglish = 2,
};

inline constexpr std::uint16_t kLangIdEnglish = 0x0409;
inline constexpr std::uint16_t kLangIdJapanese = 0x0411;
inline constexpr std::uint16_t kVersionCodePage = 0x04B0;

// The language record every program holds from start to end.
struct LanguageRecord {
    int choice = kLanguageEnglish;                  // 1 Japanese, 2 English once chosen
    std::uint16_t langId = kLangIdEnglish;          // 0x0409 or 0x0411
    std::uint16_t codePage = kVersionCodePage;      // always 0x04B0
    QString localeName = QStringLiteral("english"); // "english" or "japanese"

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

// Chooses the language: reads the variable named programVariable (for example
// "TESKMGRC_LANGUAGE"); when it is unset or empty reads VX_GLOBAL_LANGUAGE. Only the
// first non-empty variable is parsed (an unknown word in the program's variable does
// not consult the global one). Undecided falls back to userDefaultLangId.
// programVariable may be null (then only the global variable is read).
LanguageRecord ChooseLanguage(const char* programVariable, std::uint16_t userDefaultLangId);

// Applies the record: LoadText language, Qt's own catalogue (qtbase_ja, when
// installed, for standard buttons) while a QCoreApplication exists, and the C runtime locale (all
// categories) set to the record's language when the system has such a locale; left unchanged when
// it has not. Returns true when the runtime locale was switched.
bool ApplyLanguage(const LanguageRecord& record);
