// Version information compiled into each program: one table per language, read
// without any window (the version dialog and --version both show it).
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <cstdint>

// Reader of the program's version block. The block is a table of lines
// "TABLE<TAB>NAME<TAB>VALUE", TABLE being "040904B0" or "041104B0"; tesk_add_texts
// compiles one into every program from the build's version.
class CVersionInfo {
public:
    // Reads the running program's block (resource of its text set); empty when the
    // program has none.
    CVersionInfo();
    // Reads the given block (tests); malformed lines are skipped.
    explicit CVersionInfo(const QByteArray& block);
    virtual ~CVersionInfo();

    bool IsEmpty() const { return m_values.isEmpty(); }
    // The text stored under "\StringFileInfo\<lang><cp>\<name>"; empty when the block,
    // the table or the name is missing.
    QString QueryValue(std::uint16_t langId, std::uint16_t codePage, const QString& name) const;

    // "2, 6, 57, 0" (four decimal numbers separated by commas, blanks before each
    // allowed) becomes "2.6.57.0"; anything else is returned unchanged.
    static QString ReformatVersion(const QString& text);

private:
    QMap<QString, QString> m_values; // key "040904B0\Name"
};
