// The "Users" page: for one application its users, the options a chosen user holds,
// the seat counters, and the release of the operator's own ephemeral leases.
#pragma once

#include <QList>
#include <QString>

#include "applicationpage.h"
#include "tesk/tesk.h"

class CImageListBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

class CUserListPage : public CApplicationPage {
    Q_OBJECT
public:
    explicit CUserListPage(QWidget* parent = nullptr);
    ~CUserListPage() override;

    // The clear command: lists, counters, release button and codes emptied.
    void OnClear() override;

    // Page operations (public so that tests can drive them one by one).
    void UpdateCounter(quint32 code, quint16 optionNumber);
    void UpdateApplicationOptions(quint32 code);
    void UpdateUsers(quint32 code);
    void UpdateOptions(quint32 code, const QString& user);
    void ReleaseOption(quint32 code, quint16 optionNumber);

    // The used options of the last enumeration, in list order.
    const QList<tsc_usedopt>& usedOptions() const { return m_usedOptions; }
    // The name stored for an option number, or an empty text.
    QString OptionName(quint16 optionNumber) const;
    // The version stored for an application code ("%ld" text), or an empty text.
    QString StoredVersion(quint32 code) const;

protected:
    void Reload() override;
    void StoreApplicationInfo(quint32 code, const tsc_appinfo& info) override;

private:
    // Handlers of the operator's actions.
    void OnApplicationChosen();
    void OnUserChosen();
    void OnOptionsSelectionChanged();
    void OnRelease();
    void OnInfo();

    // True when an application entry within the codes with a code other than 0 and a
    // user are selected; fills *code and *user.
    bool ReadyForUser(quint32* code, QString* user) const;
    // The image of a used option by its type and remaining value.
    static int ImageFor(const tsc_usedopt& option);
    void ClearUserCounters();
    void ClearOptionCounters();
    void ClearOptions();
    void ClearUsers();
    void ScheduleOptionsSelection();

    QListWidget* m_users = nullptr;
    CImageListBox* m_options = nullptr;
    QPushButton* m_release = nullptr;
    QPushButton* m_info = nullptr;
    QLabel* m_userCounters[3] = {};   // max / used / available
    QLabel* m_optionCounters[3] = {}; // max / reserved / available

    text_map m_versions = TEXT_MAP_INIT;    // "%08X" of the code -> "%ld" of the version
    text_map m_optionNames = TEXT_MAP_INIT; // "%04X" of the option number -> name
    QList<tsc_usedopt> m_usedOptions;
    bool m_optionsSelectionPending = false;
    unsigned m_optionsGeneration = 0; // bumped whenever the page refills the options list
};
