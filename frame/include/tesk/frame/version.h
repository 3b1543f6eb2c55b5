// Version information compiled into each program (one table per language) and the
// "Version Information" dialog every main window offers through "&About...".
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QMap>
#include <QString>
#include <cstdint>

class QAction;
class QDialogButtonBox;
class QLabel;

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

// The version dialog: product line (InternalName), description (FileDescription),
// version (FileVersion reformatted), copyright (LegalCopyright), "All rights
// reserved.", the legal warning (text 102) and an OK button. Texts come from the
// application's language record. Object names: productLabel, descriptionLabel,
// versionLabel, copyrightLabel, rightsLabel, warningLabel, okButton, iconLabel.
class CAboutDialog : public QDialog {
    Q_OBJECT
public:
    // info is read at construction (null: the running program's block).
    explicit CAboutDialog(QWidget* parent = nullptr, const CVersionInfo* info = nullptr);
    ~CAboutDialog() override;

    QString productText() const { return m_product; }
    QString descriptionText() const { return m_description; }
    QString versionText() const { return m_version; }
    QString copyrightText() const { return m_copyright; }
    QString warningText() const { return m_warning; }

private:
    QString m_copyright, m_description, m_version, m_warning, m_product;
};

// Adds the "&About..." entry (text 101) to window: an action named "aboutAction" in
// the window's context menu (right click anywhere on the window) with the shortcut F1,
// opening CAboutDialog modally. When buttons is given, a button named "aboutButton"
// with the same text is added to it (help role: placed apart from OK/Close) and
// triggers the action. With an empty text 101 nothing is added and null is
// returned. The action and the button belong to window and buttons.
QAction* InstallAboutEntry(QWidget* window, QDialogButtonBox* buttons = nullptr);
