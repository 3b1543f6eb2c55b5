// Per-user settings store: QSettings in INI form, user scope, organisation
// "Brumel", application the program's profile name; sections are groups.
#pragma once

#include <QString>

inline constexpr char kRegistryKey[] = "Brumel";

// Names the store (the program's profile name: "TESKMGRC", ...). Until it is set
// the store has no name and reads give their defaults, writes are dropped.
void SetProfileName(const QString& profile);
QString ProfileName();

// Integer value of key in section; def when absent or not a number.
int GetProfileInt(const QString& section, const QString& key, int def);
// Text value of key in section; def when absent.
QString GetProfileString(const QString& section, const QString& key,
                         const QString& def = QString());
// Writes a value and flushes the store. Return false when the store could not be
// written (no name set, or the file not writable).
bool WriteProfileInt(const QString& section, const QString& key, int value);
bool WriteProfileString(const QString& section, const QString& key, const QString& value);

// File path of the store (empty when no name is set); tests isolate it with
// XDG_CONFIG_HOME or QSettings::setPath(IniFormat, UserScope, dir).
QString ProfileFilePath();
