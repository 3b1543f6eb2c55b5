// The "Options" page: for one application its options and, for a chosen option, the
// users who hold it, marked permanent or ephemeral. It changes nothing on the server.
#pragma once

#include "applicationpage.h"

class CImageListBox;
class QListWidget;
class QPushButton;

class COptionListPage : public CApplicationPage {
    Q_OBJECT
public:
    explicit COptionListPage(QWidget* parent = nullptr);
    ~COptionListPage() override;

    // The clear command: lists emptied and the codes forgotten.
    void OnClear() override;

    // Page operations.
    void UpdateOptions(quint32 code);
    void UpdateUsers(quint32 code, quint16 optionNumber);

protected:
    void Reload() override;

private:
    void OnApplicationChosen();
    void OnOptionChosen();
    void OnInfo();
    void ClearOptions();
    void ClearUsers();
    // Adds a user at its place in alphabetical order (case ignored); returns the index.
    int AddSorted(const QString& name);

    QListWidget* m_options = nullptr;
    CImageListBox* m_users = nullptr;
    QPushButton* m_info = nullptr;
};
