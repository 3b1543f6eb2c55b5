// The "Options" page: for one application its options and, for a chosen option, the
// users who hold it, marked permanent or ephemeral. It changes nothing on the server.
#pragma once

#include "tesk/mgrc/applicationpage.h"

class CImageListBox;
class QListWidget;
class QPushButton;

namespace tesk::mgrc {

class COptionListPage : public CApplicationPage {
    Q_OBJECT
public:
    explicit COptionListPage(QWidget* parent = nullptr);
    ~COptionListPage() override;

protected:
    void ClearLists() override;
    // The application's options.
    void ShowApplication(quint32 code) override;
    // An option chosen: its holders.
    void EntryChosen() override;

private:
    // Page operations, each with its trace table.
    void UpdateOptions(quint32 code);
    void UpdateUsers(quint32 code, quint16 optionNumber);

    void OnInfo();
    void ClearOptions();

    QListWidget* m_options = nullptr;
    CImageListBox* m_users = nullptr;
    QPushButton* m_info = nullptr;
};

} // namespace tesk::mgrc
