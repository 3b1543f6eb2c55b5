// The log level as seven named flags: the table of flags, the summary line and the
// dialog that switches each flag.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QCheckBox;
class QLabel;

namespace tesk::cnfg {

// Number of the known flags of the log level (intr, norm, func, msg, sys, net, dbg).
inline constexpr int kLogLevelFlagCount = 7;

// "0x%X [" with the level in upper-case hexadecimal (its bits taken as unsigned), then
// per flag "+" when all bits of its mask are set and "-" otherwise, followed by its
// name, then "]": level 3 reads "0x3 [+intr+norm-func-msg-sys-net-dbg]".
QString LogLevelSummary(int level);

// The log level dialog ("LogLevel", object name logLevelDialog): one check box per
// flag (flagCheckBox0 to flagCheckBox6), the summary line (summaryLabel), OK
// (okButton) and Cancel (cancelButton).
// Bits outside the seven masks are carried along unchanged.
class CLogLevelDialog : public QDialog {
    Q_OBJECT
public:
    explicit CLogLevelDialog(int level, QWidget* parent = nullptr);
    ~CLogLevelDialog() override;

    // The level as switched so far; the opener takes it when the dialog ends with OK.
    int level() const { return m_level; }

private:
    // A click on check box index: toggles its bit and shows the summary again.
    void ToggleFlag(int index);
    void ShowLevel();

    int m_level;
    QList<QCheckBox*> m_boxes;
    QLabel* m_summary = nullptr;
};

} // namespace tesk::cnfg
