// The configuration confirmation dialog, shown when no session to the master could
// be opened: the reason by error code, and the way to the configuration tool.
#pragma once

#include <QByteArray>
#include <QDialog>

class QLabel;
class QPushButton;

namespace tesk::mgru {

// "Confirm the Configuration". Ends with Accepted once the configuration tool
// saved a new configuration (try again), Rejected for "Close" (give up).
// Object names: messageLabel, closeButton, changeButton.
class CServerConfigDialog : public QDialog {
    Q_OBJECT
public:
    // configPath: the configuration file's path, handed to the tool as these bytes.
    CServerConfigDialog(int errorCode, const QByteArray& configPath, QWidget* parent = nullptr);
    ~CServerConfigDialog() override;

    // The text number shown for an error code of a failed connection attempt.
    static unsigned MessageId(int errorCode);

private:
    void OnChangeConfiguration();

    QByteArray m_path;
    QLabel* m_message = nullptr;
};

} // namespace tesk::mgru
