// The log level dialog of the debug values.
#include "tesk/cnfg/logleveldialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QVBoxLayout>

#include "tesk/cnfg/texts.h"
#include "tesk/frame/dialogbuttons.h"
#include "tesk/frame/texts.h"

namespace tesk::cnfg {

namespace {

// One known flag of the log level.
struct LogLevelFlag {
    int mask;
    const char* name;       // in the summary line
    const char* tag;        // in the check box label; empty for the first flag
    unsigned descriptionId; // text of the description
};

const LogLevelFlag kLogLevelFlags[kLogLevelFlagCount] = {
    {0x01, "intr", "", kTextFlagFirst + 0},    {0x02, "norm", "INF", kTextFlagFirst + 1},
    {0x04, "func", "FNC", kTextFlagFirst + 2}, {0x08, "msg", "MSG", kTextFlagFirst + 3},
    {0x10, "sys", "SYS", kTextFlagFirst + 4},  {0x20, "net", "NET", kTextFlagFirst + 5},
    {0x40, "dbg", "DBG", kTextFlagFirst + 6},
};

} // namespace

QString LogLevelSummary(int level) {
    QString line = QStringLiteral("0x") +
                   QString::number(static_cast<unsigned>(level), 16).toUpper() +
                   QStringLiteral(" [");
    for (const LogLevelFlag& flag : kLogLevelFlags) {
        line += (level & flag.mask) == flag.mask ? QLatin1Char('+') : QLatin1Char('-');
        line += QLatin1String(flag.name);
    }
    line += QLatin1Char(']');
    return line;
}

CLogLevelDialog::CLogLevelDialog(int level, QWidget* parent) : QDialog(parent), m_level(level) {
    setObjectName(QStringLiteral("logLevelDialog"));
    setWindowTitle(LoadText(kTextLogLevelTitle));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    // A fixed-pitch font keeps the tags in one column, as the labels are laid out.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto* layout = new QVBoxLayout(this);
    for (int k = 0; k < kLogLevelFlagCount; ++k) {
        const LogLevelFlag& flag = kLogLevelFlags[k];
        auto* box = new QCheckBox(this);
        box->setObjectName(QStringLiteral("flagCheckBox%1").arg(k));
        box->setFont(fixed);
        box->setText(QStringLiteral("%1: %2")
                         .arg(QLatin1String(flag.tag), -5)
                         .arg(LoadText(flag.descriptionId)));
        connect(box, &QCheckBox::clicked, this, [this, k] { ToggleFlag(k); });
        layout->addWidget(box);
        m_boxes.append(box);
    }
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summaryLabel"));
    m_summary->setFont(fixed);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addSpacing(6);
    layout->addWidget(m_summary);

    layout->addWidget(MakeOkCancelButtons(this, LoadText(kTextOk), LoadText(kTextCancel)));

    ShowLevel();
}

CLogLevelDialog::~CLogLevelDialog() = default;

void CLogLevelDialog::ToggleFlag(int index) {
    if (index < 0 || index >= kLogLevelFlagCount)
        return;
    const int mask = kLogLevelFlags[index].mask;
    m_level ^= mask;
    m_boxes.at(index)->setChecked((m_level & mask) == mask);
    m_summary->setText(LogLevelSummary(m_level));
}

void CLogLevelDialog::ShowLevel() {
    for (int k = 0; k < kLogLevelFlagCount; ++k) {
        const int mask = kLogLevelFlags[k].mask;
        m_boxes.at(k)->setChecked((m_level & mask) == mask);
    }
    m_summary->setText(LogLevelSummary(m_level));
}

} // namespace tesk::cnfg
