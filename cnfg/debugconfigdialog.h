// The debug values of the configuration: time-outs, keep-alive, log server and log
// level, edited in the hidden debug mode of the configuration dialog.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;
struct tsc_config;

namespace cnfg {

// Reads an entry as a decimal integer: blanks around it allowed, an optional sign,
// digits, within the range of int. False for anything else (the empty entry included).
bool ReadInteger(const QString& text, int* value);

// "Debug": rtimeout, stimeout and keepalive (digits only, 32 characters each), the
// log server (511 characters) and the log level (512 characters; any text may be
// typed but it must read as an integer), the "..." button that opens the log level
// dialog, OK and Cancel. Object names: rtimeoutLineEdit, stimeoutLineEdit,
// keepaliveLineEdit, logServerLineEdit, logLevelLineEdit, logLevelButton, okButton,
// cancelButton.
class CDebugConfigDialog : public QDialog {
    Q_OBJECT
public:
    // config is borrowed and must outlive the dialog; only OK writes into it.
    explicit CDebugConfigDialog(tsc_config* config, QWidget* parent = nullptr);
    ~CDebugConfigDialog() override;

    // Takes the field values into the dialog's values, in field order. At the first
    // entry that is not an integer asks for one (a message box), puts the focus on that
    // entry and returns false; the values before it are taken.
    bool TakeFieldValues();

    // "...": takes the field values (a refused entry is reported, the last valid level
    // is used), then opens the log level dialog; its OK puts the level into the field.
    void OnLogLevel();

    int level() const { return m_level; }

public slots:
    // OK: refused while an entry is not an integer; otherwise writes the values into the
    // configuration and closes.
    void accept() override;

private:
    tsc_config* m_config;
    int m_rtimeout = 0;
    int m_stimeout = 0;
    int m_keepalive = 0;
    int m_level = 0;
    QLineEdit* m_rtimeoutEdit = nullptr;
    QLineEdit* m_stimeoutEdit = nullptr;
    QLineEdit* m_keepaliveEdit = nullptr;
    QLineEdit* m_logServerEdit = nullptr;
    QLineEdit* m_levelEdit = nullptr;
};

} // namespace cnfg
