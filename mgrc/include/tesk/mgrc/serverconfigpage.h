// The "Server Configuration" page: the configured servers and port, read-only, and
// the ways out to the configuration and diagnosis tools.
#pragma once

#include "tesk/frame/propsheet.h"
#include "tesk/tesk.h"

class QLineEdit;
class QPushButton;

namespace tesk::mgrc {

class CServerConfigPage : public CPropertyPage {
    Q_OBJECT
public:
    // shown: the configuration the fields show first (a copy taken when the sheet was made,
    // for a page built later); the application's record when null.
    explicit CServerConfigPage(const tsc_config* shown = nullptr, QWidget* parent = nullptr);
    ~CServerConfigPage() override;

    void OnSetActive() override;
    // Page closing: ActivePage := 2 when the page was shown.
    void OnSheetClosing() override;

private:
    // "&Update Configuration...": the configuration tool; when it saved (exit code 10)
    // the file is read again, the fields refreshed and the session closed orderly.
    void UpdateConfiguration();
    // "Server &Diagnosis": the diagnosis tool with the port and the configured hosts.
    void RunDiagnosis();
    // Shows the port and the four server slots of config (the application's record when
    // null).
    void LoadFromConfig(const tsc_config* config = nullptr);

    QLineEdit* m_hostEdits[TSC_CONFIG_MAX_SERVERS] = {};
    QLineEdit* m_portEdit = nullptr;
    QPushButton* m_diagnosis = nullptr;
    QPushButton* m_update = nullptr;
    bool m_shown = false;
};

} // namespace tesk::mgrc
