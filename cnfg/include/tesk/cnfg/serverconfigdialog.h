// The main window of the configuration utility: master and slave servers and the
// service port of the client configuration, their hints, detection, diagnosis, the
// debug values and the save.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDialog>
#include <QList>
#include <QString>
#include <QtGlobal>

#include "tesk/cnfg/searchdialog.h"
#include "tesk/config.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tesk::cnfg {

// Port text of a search when the port field is empty: the service's usual port.
inline constexpr char kDefaultSearchPort[] = "12250";

// Object names: masterGroupBox, masterHostEdit, portEdit, detectMasterButton,
// slaveGroupBox, slave1HostEdit to slave3HostEdit, detectSlavesButton, hintLabel,
// debugButton, diagnosticsButton, cancelButton, okButton.
class CServerConfigDialog : public QDialog {
    Q_OBJECT
public:
    // config and path are borrowed from the application object; config must outlive
    // the dialog; path is written as these bytes. callerWindow: handle of the window that
    // started the program (0: none). The fields show the configuration's texts and give
    // back their bytes unchanged while they are not edited.
    CServerConfigDialog(tsc_config* config, const QByteArray& path, quintptr callerWindow = 0,
                        QWidget* parent = nullptr);
    ~CServerConfigDialog() override;

    // "OK": with an empty port field nothing happens. Otherwise the servers and the port
    // go into the configuration and the file is written; on success the caller's window
    // is raised and the dialog ends with Accepted. A failure shows the error line and
    // leaves the dialog open. Returns 0, 1 for the empty port, or the failure's code.
    int Save();
    // "Server &Diagnostics...": the diagnostic tool on the servers and port as entered;
    // the configuration is as before afterwards. Returns the tool's result.
    int RunDiagnostics();
    // "Detect &Master..." and "Detect &Slaves...": the search and its field updates.
    // Return the search's result.
    int DetectMaster();
    int DetectSlaves();
    // "Debug...": the debug dialog on the configuration.
    void OpenDebug();

    // Whether the debug mode is on (the "Debug..." button shown and enabled).
    bool debugMode() const { return m_debugMode; }
    // The hint shown now.
    QString hintText() const;

    // Waits of a search and the length of one wait; tests shorten them.
    void SetSearchTiming(int waits, int waitMs);

public slots:
    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The host fields in the order the save and the diagnosis walk them: master first.
    QList<QLineEdit*> HostFields() const;
    // The server list of the fields: each trimmed and cut to a server text, the walk
    // stopping at the first empty field.
    QByteArrayList ServerList() const;
    // The hint of one of the five text fields; 0 for any other widget.
    unsigned HintOf(const QObject* field) const;
    int RunSearch(bool master);

    tsc_config* m_config;
    QByteArray m_path;
    quintptr m_caller = 0;
    bool m_opened = false;
    bool m_placed = false;
    bool m_debugMode = false;
    int m_searchWaits = kSearchWaits;
    int m_searchWaitMs = kSearchWaitMs;

    QLineEdit* m_master = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_slaves[TSC_CONFIG_SLAVES] = {};
    QLabel* m_hint = nullptr;
    QPushButton* m_debug = nullptr;
    QPushButton* m_ok = nullptr;
};

} // namespace tesk::cnfg
