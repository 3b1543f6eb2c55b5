// The dialog in which the manager enters the name of a user to add.
#pragma once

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

    // The name entered; empty until OK succeeded. Taken unchanged (blanks kept).
    QString userName() const { return m_result; }

    void accept() override;

private:
    QString m_result;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_ok = nullptr;
};

} // namespace tesk::mgru
