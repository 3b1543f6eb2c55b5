// The manager's password dialog shown before any session is opened.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace tesk::mgru {

class SecretText;

// "Manager's password": the manager's name (read-only) and the password field.
// Object names: managerNameEdit, passwordEdit, okButton, cancelButton.
class CLoginDialog : public QDialog {
    Q_OBJECT
public:
    // password (borrowed) is cleared when the dialog opens and receives the typed
    // password on OK; the field itself is emptied whenever the dialog closes.
    CLoginDialog(const QString& managerName, SecretText* password, QWidget* parent = nullptr);
    ~CLoginDialog() override;

    void accept() override;
    void done(int result) override;

private:
    void UpdateOk(const QString& text);

    SecretText* m_password;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QPushButton* m_ok = nullptr;
};

} // namespace tesk::mgru
