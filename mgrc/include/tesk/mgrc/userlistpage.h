// The "Users" page: for one application its users, the options a chosen user holds,
// the seat counters, and the release of the operator's own ephemeral leases.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include "tesk/mgrc/applicationpage.h"
#include "tesk/tesk.h"

class CCounterGroup;
class CImageListBox;
class QListWidget;
class QPushButton;

namespace tesk::mgrc {

class CUserListPage : public CApplicationPage {
    Q_OBJECT
public:
    explicit CUserListPage(QWidget* parent = nullptr);
    ~CUserListPage() override;

    // The clear command: also the counters emptied and the release button disabled.
    void OnClear() override;

protected:
    void ClearLists() override;
    // The application's counters, option names and users.
    void ShowApplication(quint32 code) override;
    // A user chosen: the options he holds.
    void EntryChosen() override;
    void StoreApplicationInfo(quint32 code, const tsc_appinfo& info) override;

private:
    // Page operations, each with its trace table.
    void UpdateCounter(quint32 code, quint16 optionNumber);
    void UpdateApplicationOptions(quint32 code);
    void UpdateUsers(quint32 code);
    void UpdateOptions(quint32 code, const QByteArray& user);
    void ReleaseOption(quint32 code, quint16 optionNumber);

    // Handlers of the operator's actions.
    void OnOptionsSelectionChanged();
    void OnRelease();
    void OnInfo();

    // True when an application entry within the codes with a code other than 0 and a
    // user are selected; fills *code and *user (the name's bytes as the server sent them).
    bool ReadyForUser(quint32* code, QByteArray* user) const;
    // The image of a used option by its type and remaining value.
    static int ImageFor(const tsc_usedopt& option);
    void ClearOptions();
    void ClearUsers();
    void ScheduleOptionsSelection();

    QListWidget* m_users = nullptr;
    CImageListBox* m_options = nullptr;
    QPushButton* m_release = nullptr;
    QPushButton* m_info = nullptr;
    CCounterGroup* m_userCounters = nullptr;   // max / used / available
    CCounterGroup* m_optionCounters = nullptr; // max / reserved / available

    QHash<quint32, long> m_versions;       // application code -> version
    QHash<quint16, QString> m_optionNames; // option number -> name
    QList<tsc_usedopt> m_usedOptions;      // the used options in list order
    bool m_optionsSelectionPending = false;
    unsigned m_optionsGeneration = 0; // bumped whenever the page refills the options list
};

} // namespace tesk::mgrc
