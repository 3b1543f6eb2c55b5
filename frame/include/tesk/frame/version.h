// The "Version Information" dialog every main window offers through "&About...".
#pragma once

#include <QDialog>
#include <QString>

#include "tesk/frame/versioninfo.h"

class QAction;
class QDialogButtonBox;
class QLabel;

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
// with text 60006 ("A&bout...": text 101 with a mnemonic of its own) is added to it (help
// role: placed apart from OK/Close) and triggers the action. With an empty text 101 nothing is
// added and null is returned. The action and the button belong to window and buttons.
QAction* InstallAboutEntry(QWidget* window, QDialogButtonBox* buttons = nullptr);
