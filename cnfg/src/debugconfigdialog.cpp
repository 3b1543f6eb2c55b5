// The debug dialog of the configuration utility.
#include "tesk/cnfg/debugconfigdialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "fieldtext.h"
#include "tesk/cnfg/logleveldialog.h"
#include "tesk/cnfg/texts.h"
#include "tesk/config.h"
#include "tesk/frame/dialogbuttons.h"
#include "tesk/frame/fields.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/texts.h"

namespace tesk::cnfg {

namespace {

constexpr int kNumberLimit = 32;
constexpr int kLogServerLimit = TSC_CONFIG_LOG_SERVER_SIZE - 1;
constexpr int kLevelLimit = 512;

// Reads an entry as a decimal integer: blanks around it allowed, an optional sign,
// digits, within the range of int. False for anything else (the empty entry included).
bool ReadInteger(const QString& text, int* value) {
    static const QRegularExpression integer(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    if (!integer.match(text).hasMatch())
        return false;
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return false;
    *value = v;
    return true;
}

} // namespace

CDebugConfigDialog::CDebugConfigDialog(tsc_config* config, QWidget* parent)
    : QDialog(parent), m_config(config) {
    setObjectName(QStringLiteral("debugConfigDialog"));
    setWindowTitle(LoadText(kTextDebugTitle));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* digits =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    auto field = [this](const char* name, int limit) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setMaxLength(limit);
        return edit;
    };
    m_rtimeoutEdit = field("rtimeoutEdit", kNumberLimit);
    m_stimeoutEdit = field("stimeoutEdit", kNumberLimit);
    m_keepaliveEdit = field("keepaliveEdit", kNumberLimit);
    for (QLineEdit* edit : {m_rtimeoutEdit, m_stimeoutEdit, m_keepaliveEdit})
        edit->setValidator(digits);
    m_logServerEdit = field("logServerEdit", kLogServerLimit);
    m_levelEdit = field("logLevelEdit", kLevelLimit);
    auto* levelButton = new QPushButton(LoadText(kTextLogLevelButton), this);
    levelButton->setObjectName(QStringLiteral("logLevelButton"));
    connect(levelButton, &QPushButton::clicked, this, &CDebugConfigDialog::OnLogLevel);

    auto* grid = new QGridLayout;
    const struct {
        unsigned label;
        QLineEdit* edit;
    } rows[] = {{kTextRTimeout, m_rtimeoutEdit},
                {kTextSTimeout, m_stimeoutEdit},
                {kTextKeepAlive, m_keepaliveEdit},
                {kTextLogServer, m_logServerEdit},
                {kTextLogLevel, m_levelEdit}};
    int row = 0;
    for (const auto& r : rows) {
        auto* label = new QLabel(LoadText(r.label), this);
        label->setBuddy(r.edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(r.edit, row, 1);
        ++row;
    }
    grid->addWidget(levelButton, row - 1, 2);
    grid->setColumnMinimumWidth(1, LetterWidth(fontMetrics()) * 32);
    grid->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(MakeOkCancelButtons(this, LoadText(kTextOk), LoadText(kTextCancel)));

    // The values of the configuration, as decimal numbers and text.
    m_rtimeout = m_config->rtimeout;
    m_stimeout = m_config->stimeout;
    m_keepalive = m_config->keepalive;
    m_level = m_config->loglevel;
    m_rtimeoutEdit->setText(QString::number(m_rtimeout));
    m_stimeoutEdit->setText(QString::number(m_stimeout));
    m_keepaliveEdit->setText(QString::number(m_keepalive));
    m_levelEdit->setText(QString::number(m_level));
    SetFieldBytes(m_logServerEdit, BufferBytes(m_config->log_server));
}

CDebugConfigDialog::~CDebugConfigDialog() = default;

bool CDebugConfigDialog::TakeFieldValues() {
    const struct {
        QLineEdit* edit;
        int* value;
    } fields[] = {{m_rtimeoutEdit, &m_rtimeout},
                  {m_stimeoutEdit, &m_stimeout},
                  {m_keepaliveEdit, &m_keepalive},
                  {m_levelEdit, &m_level}};
    for (const auto& f : fields) {
        int value = 0;
        if (!ReadInteger(f.edit->text(), &value)) {
            ShowMessage(this, QMessageBox::Warning, LoadText(kTextEnterInteger));
            f.edit->setFocus(Qt::OtherFocusReason);
            f.edit->selectAll();
            return false;
        }
        *f.value = value;
    }
    return true;
}

void CDebugConfigDialog::OnLogLevel() {
    // A refused entry has been reported; the dialog opens with the last valid level.
    TakeFieldValues();
    CLogLevelDialog dialog(m_level, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_level = dialog.level();
    m_levelEdit->setText(QString::number(m_level));
}

void CDebugConfigDialog::accept() {
    if (!TakeFieldValues())
        return;
    m_config->rtimeout = m_rtimeout;
    m_config->stimeout = m_stimeout;
    m_config->keepalive = m_keepalive;
    m_config->loglevel = m_level;
    CopyBytes(m_config->log_server, sizeof m_config->log_server, FieldBytes(m_logServerEdit));
    QDialog::accept();
}

} // namespace tesk::cnfg
