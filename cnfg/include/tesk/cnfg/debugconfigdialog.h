// The debug values of the configuration: time-outs, keep-alive, log server and log
// level, edited in the hidden debug mode of the configuration dialog.
#pragma once

#include <QDialog>

class QLineEdit;
struct tsc_config;

namespace tesk::cnfg {

// "Debug": rtimeout, stimeout and keepalive (digits only, 32 characters each), the
// log server (511 characters) and the log level (512 characters; any text may be
// typed but it must read as an integer), the "..." button that opens the log level
// dialog, OK and Cancel. Object names: debugConfigDialog, rtimeoutEdit, stimeoutEdit,
// keepaliveEdit, logServerEdit, logLevelEdit, logLevelButton, okButton, cancelButton.
class CDebugConfigDialog : public QDialog {
    Q_OBJECT
public:
    // config is borrowed and must outlive the dialog; only OK writes into it.
    explicit CDebugConfigDialog(tsc_config* config, QWidget* parent = nullptr);
    ~CDebugConfigDialog() override;

    // "...": takes the field values (a refused entry is reported, the last valid level
    // is used), then opens the log level dialog; its OK puts the level into the field.
    void OnLogLevel();

public slots:
    // OK: refused while an entry is not an integer; otherwise writes the values into the
    // configuration and closes.
    void accept() override;

private:
    // Takes the field values into the dialog's values, in field order. At the first
    // entry that is not an integer asks for one (a message box), puts the focus on that
    // entry and returns false; the values before it are taken.
    bool TakeFieldValues();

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

} // namespace tesk::cnfg
