// Version block reader and the "Version Information" dialog.
#include "tesk/frame/version.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>

#include "tesk/frame/texts.h"
#include "tesk/frame/toolapp.h"

namespace {

QByteArray ProgramBlock() {
    const QString set = ProgramTextSet();
    if (set.isEmpty())
        return QByteArray();
    QFile file(QStringLiteral(":/tesk/version/%1/version.tsv").arg(set));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString TableName(std::uint16_t langId, std::uint16_t codePage) {
    return QStringLiteral("%1%2")
        .arg(langId, 4, 16, QLatin1Char('0'))
        .arg(codePage, 4, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace

CVersionInfo::CVersionInfo() : CVersionInfo(ProgramBlock()) {}

CVersionInfo::CVersionInfo(const QByteArray& block) {
    for (const QByteArray& line : block.split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() != 3 || f[0].isEmpty() || f[1].isEmpty())
            continue;
        m_values.insert(QString::fromLatin1(f[0]).toUpper() + QLatin1Char('\\') +
                            QString::fromUtf8(f[1]),
                        QString::fromUtf8(f[2]));
    }
}

CVersionInfo::~CVersionInfo() = default;

QString CVersionInfo::QueryValue(std::uint16_t langId, std::uint16_t codePage,
                                 const QString& name) const {
    return m_values.value(TableName(langId, codePage) + QLatin1Char('\\') + name);
}

QString CVersionInfo::ReformatVersion(const QString& text) {
    // Four decimal numbers, each directly followed by the comma and each allowed blanks
    // before it; whatever follows the fourth number is not looked at.
    static const QRegularExpression four(
        QStringLiteral("^\\s*([+-]?\\d+),\\s*([+-]?\\d+),\\s*([+-]?\\d+),\\s*([+-]?\\d+)"));
    const QRegularExpressionMatch m = four.match(text);
    if (!m.hasMatch())
        return text;
    QStringList parts;
    for (int i = 1; i <= 4; ++i) {
        bool ok = false;
        const int v = m.captured(i).toInt(&ok);
        if (!ok)
            return text;
        parts << QString::number(v);
    }
    return parts.join(QLatin1Char('.'));
}

CAboutDialog::CAboutDialog(QWidget* parent, const CVersionInfo* info) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(LoadText(kTextVersionTitle));

    LanguageRecord language;
    if (CToolApp* app = CToolApp::Instance())
        language = app->language();
    else if (TextLanguageIsJapanese())
        language = ChooseLanguage(nullptr, kLangIdJapanese);

    m_warning = LoadText(kTextLegalWarning);
    CVersionInfo own;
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
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

CAboutDialog::~CAboutDialog() = default;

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
    QObject::connect(action, &QAction::triggered, window, [window] {
        CAboutDialog dialog(window);
        dialog.exec();
    });
    window->addAction(action);
    if (buttons) {
        QPushButton* button = buttons->addButton(text, QDialogButtonBox::HelpRole);
        button->setObjectName(QStringLiteral("aboutButton"));
        button->setAutoDefault(false);
        // The help role would also emit helpRequested; the click alone opens the dialog.
        QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    }
    if (window->contextMenuPolicy() == Qt::DefaultContextMenu)
        window->setContextMenuPolicy(Qt::ActionsContextMenu);
    return action;
}
