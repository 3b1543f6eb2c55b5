// The user manager page: the users of one application and, for the chosen user,
// which options are permanent; the seat counters; adding and deleting users and
// making options permanent or ephemeral.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "tesk/frame/operation.h"
#include "tesk/frame/propsheet.h"
#include "tesk/records.h"

class QListWidget;
class QPushButton;
class CCounterGroup;
class CImageListBox;
struct tsc_session;

namespace tesk::mgru {

// Object names: userListPage; applicationComboBox, usersListWidget, addButton,
// deleteButton, optionsListBox, permanentButton, ephemeralButton; the counter groups
// userCountersGroupBox (userMaxEdit, userUsedEdit, userAvailableEdit) and
// optionCountersGroupBox (optionMaxEdit, optionReservedEdit, optionAvailableEdit,
// optionUsedEdit).
class CUserListPage : public CPropertyPage {
    Q_OBJECT
public:
    // Images of the options list.
    static constexpr int kImagePermanent = 0;
    static constexpr int kImageNotPermanent = 1;
    // Modes of UpdateUserOptions.
    enum Mode { kModePermanent = 0, kModeEphemeral = 1 };
    // Index of this page in the sheet, passed to the reporters.
    static constexpr int kPageIndex = 0;

    // The page borrows the session and the check-box images of CUserManagerApp::Get().
    explicit CUserListPage(QWidget* parent = nullptr);
    ~CUserListPage() override;

    // Page activation: a full reload.
    void OnSetActive() override;

    // Refetches everything and restores the selected application and user by text.
    void Reload();

    // The page operations; each returns false when it ended early (reported or silent).
    // User names are the bytes the server sent (or the bytes of a typed name).
    bool UpdateUsers(uint32_t code);
    bool UpdateApplicationOptions(uint32_t code);
    bool UpdateOptionsCnts(uint32_t code);
    bool UpdateCounter(uint32_t code, uint16_t optionNumber);
    bool UpdateOptions(uint32_t code, const QByteArray& userName);
    bool AddUser(uint32_t code, const QByteArray& name);
    bool DeleteUser(uint32_t code, const QByteArray& name);
    bool UpdateUserOptions(uint32_t code, const QByteArray& name, Mode mode);

    // Handlers (also run by Reload and by the buttons).
    void OnApplicationChosen();
    void OnUserChosen();
    void OnOptionSelectionChanged();
    void OnAdd();
    void OnDelete();
    void OnPermanent();
    void OnEphemeral();
    void UpdateOptionButtons();

    // Page state, for the reload's rules and for tests.
    int applicationCount() const { return m_applications.count(); }
    int selectedUser() const { return m_selUser; }
    const std::vector<tsc_optcnt>& countsTable() const { return m_counts; }

private:
    // One element of the option table (the name lives in the options list only).
    struct OptionEntry {
        uint16_t number;
        uint16_t code;
        uint16_t maxUsers;
    };

    uint32_t SelectedCode() const { return m_applications.code(m_selApp); }
    QString SelectedUserText() const;
    // The selected user's name as the server sent it.
    QByteArray SelectedUserBytes() const;
    uint16_t AvailableSeats(int row) const;
    bool Qualifies(int row, Mode mode) const;
    // Selects the first user whose shown text equals name without regard to case and
    // runs the user-chosen handler; nothing when there is none.
    void ChooseUser(const QString& name);
    void EnableUserButtons();

    // The applications drop-down list and the codes behind its entries.
    CApplicationList m_applications;
    QListWidget* m_users = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_delete = nullptr;
    CImageListBox* m_optionsList = nullptr;
    QPushButton* m_permanent = nullptr;
    QPushButton* m_ephemeral = nullptr;
    CCounterGroup* m_userCounters = nullptr;
    CCounterGroup* m_optionCounters = nullptr;

    int m_selApp = -1;
    int m_selUser = -1;
    std::vector<OptionEntry> m_options;
    std::vector<tsc_optcnt> m_counts;
};

} // namespace tesk::mgru
