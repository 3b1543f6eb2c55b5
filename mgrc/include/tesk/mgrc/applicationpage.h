// What the users and options pages share: the applications drop-down list (the frame's
// CApplicationList) and the selection rules of a reload, the list of entries (users or
// options) whose selection a reload keeps, the clear command's button, the layout and the
// bookkeeping of page closing.
#pragma once

#include <QString>
#include <QtGlobal>
#include <initializer_list>

#include "tesk/frame/operation.h"
#include "tesk/frame/propsheet.h"
#include "tesk/tesk.h"

class CImageListBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QListWidget;
class QPushButton;

namespace tesk::mgrc {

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
    // The clear command: the applications list and the page's lists emptied, the codes
    // forgotten.
    void OnClear() override;

protected:
    // The reload of the page, run on activation and by "Re&load":
    //  1. without a session connect_server (a failure is reported and ends the reload);
    //  2. the texts of the selected application and entry are remembered;
    //  3. the applications list and the page's lists are emptied;
    //  4. UpdateApplications, then an application is selected (SelectApplication);
    //  5. ShowApplication for a selected entry within the application codes;
    //  6. the remembered entry, when the entries hold it (case ignored), is selected and
    //     EntryChosen runs.
    // A step that reported a failure has emptied the page; the reload ends there.
    void Reload();

    // The page's own parts of the reload and of the operator's choices.
    // Empties the page's lists (not the applications list).
    virtual void ClearLists() = 0;
    // What the page shows for an application; also run when the operator chooses one.
    virtual void ShowApplication(quint32 code) = 0;
    // The operator chose an entry of the entries list (or a reload selected it again).
    virtual void EntryChosen() = 0;
    // Stores what the page keeps of an application's information (default nothing).
    virtual void StoreApplicationInfo(quint32 code, const tsc_appinfo& info);

    // True (and *code set) when the selected entry lies within the application codes.
    bool SelectedCode(quint32* code) const { return m_applications.SelectedCode(code); }
    // Counts every clear command the page received: a step that reported a failure has
    // emptied the page, and what follows that step is not run.
    unsigned clearCount() const { return m_clears; }

    // The "&Info" button of a page; the page wires it to its own legend.
    QPushButton* MakeInfoButton();
    // Both pages' layout: the top row over two lists side by side, each under its
    // label, and buttons (after a stretch) under the right list. Rows from 4 on are
    // the page's own. entries (the left list) is the list whose selection a reload keeps
    // and whose choices reach EntryChosen.
    QGridLayout* LayOutLists(QLabel* entriesLabel, QListWidget* entries, QLabel* rightLabel,
                             QWidget* right, std::initializer_list<QPushButton*> buttons);
    // A list that shows the application's check-box images (when there is an
    // application object), with items high enough for them.
    static void UseCheckBoxImages(CImageListBox* list);

    int m_pageIndex;

private:
    // Selection rule of a reload: the pending application first (used once), then the
    // entry whose text equals remembered without regard to case, then the first entry.
    void SelectApplication(const QString& remembered);
    // The operator chose an application.
    void OnApplicationChosen();

    QLabel* m_applicationsLabel = nullptr;
    QComboBox* m_applicationsBox = nullptr;
    QPushButton* m_reload = nullptr;
    QPushButton* m_clearButton = nullptr;
    QListWidget* m_entries = nullptr;
    CApplicationList m_applications;
    int m_remembered;
    quint32 m_pending = 0;
    bool m_shown = false;
    unsigned m_clears = 0;
};

// A case-insensitive search of a plain list widget's texts; -1 when not found.
int FindTextNoCase(const QListWidget* list, const QString& text);

} // namespace tesk::mgrc
