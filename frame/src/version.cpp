// The "Version Information" dialog and the "&About..." entry.
#include "tesk/frame/version.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "tesk/frame/texts.h"
#include "tesk/frame/toolapp.h"

// Shows a program's version strings in a fixed-size dialog and gives a window the entry that opens
// it. The constructor works in one pass: it settles the language, reads the strings for that
// language into members, then lays them out as labels above a warning and an OK button.
// InstallAboutEntry routes F1, the context menu and an optional button through one action, and
// each trigger runs a new modal dialog.
CAboutDialog::CAboutDialog(QWidget* parent, const CVersionInfo* info) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(LoadText(kTextVersionTitle));

    // A running CToolApp decides the language. Without one, Japanese texts select the Japanese
    // record; otherwise the default-constructed record is used as it stands.
    LanguageRecord language;
    if (CToolApp* app = CToolApp::Instance())
        language = app->language();
    else if (TextLanguageIsJapanese())
        language = ChooseLanguage(nullptr, kLangIdJapanese);

    m_warning = LoadText(kTextLegalWarning);
    CVersionInfo own;
    // A null info is allowed: the default-constructed record is then read in its place.
    const CVersionInfo& v = info ? *info : own;
    m_copyright =
        v.QueryValue(language.langId, language.codePage, QStringLiteral("LegalCopyright"));
    m_description =
        v.QueryValue(language.langId, language.codePage, QStringLiteral("FileDescription"));
    m_version = CVersionInfo::ReformatVersion(
        v.QueryValue(language.langId, language.codePage, QStringLiteral("FileVersion")));
    m_product = v.QueryValue(language.langId, language.codePage, QStringLiteral("InternalName"));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("iconLabel"));
    QIcon programIcon = QApplication::windowIcon();
    // A null icon would yield an empty pixmap and leave the label blank.
    if (programIcon.isNull())
        programIcon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
    icon->setPixmap(programIcon.pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto line = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    auto* lines = new QVBoxLayout;
    lines->addWidget(line("productLabel", m_product));
    lines->addWidget(line("descriptionLabel", m_description));
    lines->addWidget(line("versionLabel", m_version));
    lines->addWidget(line("copyrightLabel", m_copyright));
    lines->addWidget(line("rightsLabel", LoadText(kTextAllRights)));
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addSpacing(8);
    top->addLayout(lines, 1);

    QLabel* warning = line("warningLabel", m_warning);
    warning->setWordWrap(true);
    // A word-wrapped label can shrink to a narrow column; this floor keeps the warning readable.
    warning->setMinimumWidth(360);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(LoadText(kTextOk), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addWidget(warning);
    layout->addWidget(buttons);
    // The dialog follows its size hint, so longer texts widen it and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

CAboutDialog::~CAboutDialog() = default;

// Returns null and installs nothing when the window is null or the entry has no text. The window
// owns the returned action. Call it once per window: a second F1 action would make the shortcut
// ambiguous, and Qt then triggers neither.
QAction* InstallAboutEntry(QWidget* window, QDialogButtonBox* buttons) {
    if (!window)
        return nullptr;
    const QString text = LoadText(kTextAbout);
    if (text.isEmpty())
        return nullptr;
    auto* action = new QAction(text, window);
    action->setObjectName(QStringLiteral("aboutAction"));
    action->setShortcut(QKeySequence(Qt::Key_F1));
    action->setShortcutContext(Qt::WindowShortcut);
    // With the window as context, the connection ends when the window is destroyed, so the
    // captured pointer is not used after that.
    QObject::connect(action, &QAction::triggered, window, [window] {
        CAboutDialog dialog(window);
        dialog.exec();
    });
    // The shortcut works only once the action is added to a widget; the context menu is also
    // filled from this list.
    window->addAction(action);
    if (buttons) {
        // The entry's own mnemonic belongs to a menu; beside the pages' "&Applications:" and
        // "&Add..." the button takes another letter.
        QPushButton* button =
            buttons->addButton(LoadText(kTextAboutButton), QDialogButtonBox::HelpRole);
        button->setObjectName(QStringLiteral("aboutButton"));
        // The help role would also emit helpRequested; the click alone opens the dialog.
        QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    }
    // A window that already chose another menu policy keeps it.
    if (window->contextMenuPolicy() == Qt::DefaultContextMenu)
        window->setContextMenuPolicy(Qt::ActionsContextMenu);
    return action;
}
