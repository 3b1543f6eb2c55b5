// Per-user settings store on QSettings (INI, user scope).
#include "tesk/frame/settings.h"

#include <QSettings>
#include <memory>

namespace {

QString g_profile;

std::unique_ptr<QSettings> Open() {
    if (g_profile.isEmpty())
        return nullptr;
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QString::fromLatin1(kRegistryKey), g_profile);
}

QString Key(const QString& section, const QString& key) {
    return section + QLatin1Char('/') + key;
}

bool Write(const QString& section, const QString& key, const QVariant& value) {
    auto s = Open();
    if (!s)
        return false;
    // A value the file holds already is not written again: no rewrite, no wait for the disk
    // (the client manager stores its page and applications at every end).
    const QString k = Key(section, key);
    if (s->status() == QSettings::NoError && s->contains(k) &&
        s->value(k).toString() == value.toString())
        return true;
    s->setValue(k, value);
    s->sync();
    return s->status() == QSettings::NoError;
}

} // namespace

void SetProfileName(const QString& profile) {
    g_profile = profile;
}
QString ProfileName() {
    return g_profile;
}

int GetProfileInt(const QString& section, const QString& key, int def) {
    auto s = Open();
    if (!s)
        return def;
    bool ok = false;
    const int v = s->value(Key(section, key)).toString().trimmed().toInt(&ok);
    return ok ? v : def;
}

QString GetProfileString(const QString& section, const QString& key, const QString& def) {
    auto s = Open();
    if (!s)
        return def;
    const QVariant v = s->value(Key(section, key));
    return v.isValid() ? v.toString() : def;
}

bool WriteProfileInt(const QString& section, const QString& key, int value) {
    return Write(section, key, value);
}

bool WriteProfileString(const QString& section, const QString& key, const QString& value) {
    return Write(section, key, value);
}

QString ProfileFilePath() {
    auto s = Open();
    return s ? s->fileName() : QString();
}
