// Message boxes through one replaceable presenter.
#include "tesk/frame/messages.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>

#include "tesk/frame/toolapp.h"

std::unique_ptr<QMessageBox> MakeMessageBox(const MessageRequest& r) {
    auto box = std::make_unique<QMessageBox>(r.icon, r.title, r.text, r.buttons, r.parent);
    if (r.defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(r.defaultButton);
    box->setObjectName(QStringLiteral("messageBox"));
    // A short message makes a narrow box, and the window manager cuts its title ("User
    // Ma...nt Utility"). The title bar shows the title in a bold face beside the window's
    // icon and its three buttons, which with their padding take about ten lines' height:
    // a row of the box's grid that is empty but that wide keeps the box from being narrower
    // (the box sizes itself to its grid when it is shown).
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        QFont bold = box->font();
        bold.setBold(true);
        const QFontMetrics metrics(bold);
        const int title = metrics.horizontalAdvance(r.title) + 10 * metrics.height();
        const QMargins margins = grid->contentsMargins();
        grid->addItem(new QSpacerItem(title - margins.left() - margins.right(), 0,
                                      QSizePolicy::Fixed, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    return box;
}

namespace {

class CBoxPresenter : public IMessagePresenter {
public:
    QMessageBox::StandardButton Present(const MessageRequest& r) override {
        const std::unique_ptr<QMessageBox> box = MakeMessageBox(r);
        return static_cast<QMessageBox::StandardButton>(box->exec());
    }
};

CBoxPresenter g_boxes;
IMessagePresenter* g_presenter = &g_boxes;

} // namespace

IMessagePresenter* SetMessagePresenter(IMessagePresenter* presenter) {
    IMessagePresenter* previous = g_presenter;
    g_presenter = presenter ? presenter : &g_boxes;
    return previous == &g_boxes ? nullptr : previous;
}

QMessageBox::StandardButton ShowMessage(QWidget* parent, QMessageBox::Icon icon,
                                        const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton,
                                        const QString& title) {
    MessageRequest r;
    r.parent = parent;
    r.icon = icon;
    r.text = text;
    r.buttons = buttons;
    r.defaultButton = defaultButton;
    r.title = title;
    if (r.title.isEmpty()) {
        if (CToolApp* app = CToolApp::Instance())
            r.title = app->title();
    }
    return g_presenter->Present(r);
}

void ShowWarning(QWidget* parent, const QString& text) {
    ShowMessage(parent, QMessageBox::Warning, text);
}

CRecordedMessages::CRecordedMessages() {
    m_previous = SetMessagePresenter(this);
}

CRecordedMessages::~CRecordedMessages() {
    SetMessagePresenter(m_previous);
}

void CRecordedMessages::Answer(QMessageBox::StandardButton button) {
    m_answers.append(button);
}

MessageRequest CRecordedMessages::last() const {
    return m_shown.isEmpty() ? MessageRequest() : m_shown.last();
}

QStringList CRecordedMessages::texts() const {
    QStringList list;
    for (const MessageRequest& r : m_shown)
        list.append(r.text);
    return list;
}

void CRecordedMessages::clear() {
    m_shown.clear();
    m_answers.clear();
}

QMessageBox::StandardButton CRecordedMessages::Present(const MessageRequest& request) {
    m_shown.append(request);
    if (onShow)
        onShow(request);
    if (!m_answers.isEmpty())
        return m_answers.takeFirst();
    if (request.defaultButton != QMessageBox::NoButton)
        return request.defaultButton;
    for (QMessageBox::StandardButton b :
         {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel})
        if (request.buttons.testFlag(b))
            return b;
    return QMessageBox::NoButton;
}
