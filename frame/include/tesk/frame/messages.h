// The seam through which the frame and the programs show every message box.
// Tests install CRecordedMessages to read what would have been shown and to
// answer in advance; nothing then blocks.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <functional>
#include <memory>

// What one message box would show.
struct MessageRequest {
    QWidget* parent = nullptr;
    QMessageBox::Icon icon = QMessageBox::Warning;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Shows message boxes. The default presenter runs a modal QMessageBox.
class IMessagePresenter {
public:
    virtual ~IMessagePresenter() = default;
    // Shows the box and returns the button chosen.
    virtual QMessageBox::StandardButton Present(const MessageRequest& request) = 0;
};

// The message box the default presenter runs for request, not yet shown: at least as wide
// as the window manager needs to show its whole title.
std::unique_ptr<QMessageBox> MakeMessageBox(const MessageRequest& request);

// Installs a presenter (borrowed; it must outlive its installation). Null restores
// the real message boxes. Returns the presenter installed before.
IMessagePresenter* SetMessagePresenter(IMessagePresenter* presenter);

// Shows one message box through the installed presenter. An empty title is replaced
// by the application title (text 57344 of the program's set). Returns the button.
QMessageBox::StandardButton
ShowMessage(QWidget* parent, QMessageBox::Icon icon, const QString& text,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
            const QString& title = QString());

// Warning box with an OK button, titled with the application title.
void ShowWarning(QWidget* parent, const QString& text);

// Test double: records every request and answers from a queue. Installs itself on
// construction and restores the previous presenter on destruction.
class CRecordedMessages : public IMessagePresenter {
public:
    CRecordedMessages();
    ~CRecordedMessages() override;
    CRecordedMessages(const CRecordedMessages&) = delete;
    CRecordedMessages& operator=(const CRecordedMessages&) = delete;

    // Queues the answer of the next box; with an empty queue a box answers with its
    // default button, or else the first of Ok, Yes, No, Cancel that it offers.
    void Answer(QMessageBox::StandardButton button);
    // Called for every box before it answers (for example to look at timers).
    std::function<void(const MessageRequest&)> onShow;

    const QList<MessageRequest>& shown() const { return m_shown; }
    int count() const { return static_cast<int>(m_shown.size()); }
    // The last request; an empty request when none was shown.
    MessageRequest last() const;
    QStringList texts() const;
    void clear();

    QMessageBox::StandardButton Present(const MessageRequest& request) override;

private:
    QList<MessageRequest> m_shown;
    QList<QMessageBox::StandardButton> m_answers;
    IMessagePresenter* m_previous = nullptr;
};
