// The "Server Configuration" page: the configured servers and port, read-only, and
// the ways out to the configuration and diagnosis tools.
#pragma once

#include <QString>

#include "tesk/frame/propsheet.h"

class QLineEdit;
class QPushButton;

class CServerConfigPage : public CPropertyPage {
    Q_OBJECT
public:
    // Number of server slots shown (master and three slaves).
    static constexpr int kSlots = 4;

    explicit CServerConfigPage(QWidget* parent = nullptr);
    ~CServerConfigPage() override;

    void OnSetActive() override;
    // Page closing: ActivePage := 2 when the page was shown.
    void OnSheetClosing() override;

    // "&Update Configuration...": the configuration tool; when it saved (exit code 10)
    // the file is read again, the fields refreshed and the session closed orderly.
    void UpdateConfiguration();
    // "Server &Diagnosis": the diagnosis tool with the port and the configured hosts.
    void RunDiagnosis();

    // The texts the page shows: server slots 0 to 3 and the port.
    QString host(int slot) const;
    QString port() const { return m_port; }

private:
    // Copies the port and the four server slots of the application's record and shows them.
    void LoadFromConfig();

    QString m_hosts[kSlots];
    QString m_port;
    QLineEdit* m_hostFields[kSlots] = {};
    QLineEdit* m_portField = nullptr;
    QPushButton* m_diagnosis = nullptr;
    QPushButton* m_update = nullptr;
    bool m_shown = false;
};
