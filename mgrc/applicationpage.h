// What the users and options pages share: the applications drop-down list with the
// codes behind its entries, the enumeration that fills it, the selection rules of a
// reload, the clear command's button and the bookkeeping of page closing.
#pragma once

#include <QString>
#include <QtGlobal>
#include <initializer_list>

#include "tesk/frame/propsheet.h"
#include "tesk/tesk.h"

class CImageListBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;

class CApplicationPage : public CPropertyPage {
    Q_OBJECT
public:
    // pageIndex: the page's index in the sheet, passed to the reporters; remembered:
    // which "curapp%d" value holds the application to select at the first reload.
    CApplicationPage(int pageIndex, int remembered, QWidget* parent = nullptr);
    ~CApplicationPage() override;

    // Activation: the page reloads each time it is shown.
    void OnSetActive() override;
    // Page closing: ActivePage and the remembered application, when the page was shown.
    void OnSheetClosing() override;

    // Entries of the applications list and their codes (entry i belongs to code i).
    int applicationCount() const { return m_codeCount; }
    quint32 applicationCode(int index) const;
    // Index of the selected application entry, or -1.
    int selectedApplication() const;
    // True (and *code set) when the selected entry lies within the application codes.
    bool SelectedCode(quint32* code) const;

protected:
    // The reload of the page, run on activation and by "Re&load".
    virtual void Reload() = 0;
    // Stores what the page keeps of an application's information (default nothing).
    virtual void StoreApplicationInfo(quint32 code, const tsc_appinfo& info);

    // The session of the application object; opens one with connect_server when none
    // is open (a failure is reported and null returned).
    tsc_session* SessionForReload();
    tsc_session* session() const;

    // Enumerates the applications and fills the list (at most 32 codes).
    void UpdateApplications();
    // Fetches one application's information and adds its name; false when it failed.
    bool InsertApplication(quint32 code);
    // Selection rule of a reload: the pending application first (used once), then the
    // entry whose text equals remembered without regard to case, then the first entry.
    void SelectApplication(const QString& remembered);

    // Empties the applications list and forgets the codes (part of the clear command).
    void ClearApplications();
    // Counts every clear command the page received: a step of a reload that reported a
    // failure has emptied the page, and the reload stops there.
    unsigned clearCount() const { return m_clears; }
    void NoteCleared() { ++m_clears; }

    // Text of the selected application entry; empty without a selection.
    QString SelectedApplicationText() const;
    // The "&Info" button of a page; the page wires it to its own legend.
    QPushButton* MakeInfoButton();
    // Both pages' layout: the top row over two lists side by side, each under its
    // label, and buttons (after a stretch) under the right list. Rows from 4 on are
    // the page's own.
    QGridLayout* LayOutLists(QLabel* leftLabel, QWidget* left, QLabel* rightLabel, QWidget* right,
                             std::initializer_list<QPushButton*> buttons);
    // A list that shows the application's check-box images (when there is an
    // application object), with items high enough for them.
    static void UseCheckBoxImages(CImageListBox* list);

    // Builds the top row: label, applications list and "Re&load" (wired to Reload) and
    // the hidden clear button. The page lays them out.
    QLabel* m_applicationsLabel = nullptr;
    QComboBox* m_applications = nullptr;
    QPushButton* m_reload = nullptr;
    QPushButton* m_clearButton = nullptr;

    int m_pageIndex;

private:
    quint32 m_codes[TSCB_ULONGS_MAX] = {};
    int m_codeCount = 0;
    int m_remembered;
    quint32 m_pending = 0;
    bool m_shown = false;
    unsigned m_clears = 0;
};

// A case-insensitive search of a plain list widget's texts; -1 when not found.
class QListWidget;
int FindTextNoCase(const QListWidget* list, const QString& text);
// Text of the first selected entry of a list; empty without a selection.
QString FirstSelectedText(const QListWidget* list);
// Makes the entry whose text equals text (case ignored) the only selected and
// current one, with the list's signals blocked. Returns its row; -1 (nothing
// changed) for an empty text or none found.
int SelectTextNoCase(QListWidget* list, const QString& text);
