// The dialog in which the manager enters the name of a user to add.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace tesk::mgru {

// "User Addition". Object names: userNameEdit, okButton, cancelButton.
class CUserNameDialog : public QDialog {
    Q_OBJECT
public:
    explicit CUserNameDialog(QWidget* parent = nullptr);
    ~CUserNameDialog() override;

    // The name entered; empty until OK succeeded.
    QString userName() const { return m_result; }
    // Its bytes in the server's text encoding: what the server is sent, and what it sends
    // back in its lists.
    QByteArray userBytes() const { return m_bytes; }

    // OK: a name that begins or ends with a blank (the server would drop the blanks, and
    // the user it made could then not be found to delete) or that the server's text
    // encoding cannot hold is refused with a message, and the dialog stays open.
    void accept() override;

private:
    QString m_result;
    QByteArray m_bytes;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_ok = nullptr;
};

} // namespace tesk::mgru
