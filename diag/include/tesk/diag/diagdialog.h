// The diagnosis window: server, port and the three inspection switches, the
// "&Diagnose" button and the report box the report engine writes into.
#pragma once

#include <QByteArrayList>
#include <QDialog>
#include <QString>
#include <memory>

#include "tesk/diag/diagnosis.h"

class CCallWorker;
class QCheckBox;
class QComboBox;
class QEventLoop;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tesk::diag {

class CDiagServerDialog : public QDialog {
    Q_OBJECT
public:
    // arguments: element 0 the service port text, elements 1 and on the server hosts
    // (master first), as the command line gave their bytes: the box shows each host as
    // LocalText does and keeps its bytes (kTextBytesRole), which a run diagnoses.
    // callerWindow: the handle of the window that started the program
    // (0: none); the dialog is centred over it and raises it when it closes.
    explicit CDiagServerDialog(const QByteArrayList& arguments, quintptr callerWindow = 0,
                               QWidget* parent = nullptr);
    ~CDiagServerDialog() override;

    // Appends text at the end of the report and scrolls it into view; "\n" breaks the
    // line, text after the last "\n" is continued by the next call.
    void AppendReport(const QString& text);

    // The run of "&Diagnose": empties the report, shows the busy cursor and runs the
    // inspections switched on for the host chosen (its bytes) or typed (LocalBytes), on a thread of
    // their own: the report shows each piece as it is written, the window keeps answering, the
    // fields and
    // "&Diagnose" are disabled meanwhile and "Close" stays usable (closing ends the run:
    // kFailed). Returns the outcome once the run has ended.
    CDiagnosis::Outcome Diagnose();

    // The whole report as shown.
    QString ReportText() const;

protected:
    void showEvent(QShowEvent* event) override;

public slots:
    void done(int result) override;

private:
    void UpdateDiagnoseButton();
    // The host a run diagnoses: while the box shows an entry's text, that entry's bytes;
    // else the bytes of the text typed. Blanks around it are left out.
    QByteArray ChosenHost() const;

    struct Run;

    quintptr m_caller = 0;
    bool m_placed = false;
    // The thread the runs go on, and the run in progress with the loop that waits for it.
    std::unique_ptr<CCallWorker> m_worker;
    std::shared_ptr<Run> m_run;
    QEventLoop* m_runLoop = nullptr;
    QComboBox* m_server = nullptr;
    QLineEdit* m_port = nullptr;
    QCheckBox* m_type = nullptr;
    QCheckBox* m_connect = nullptr;
    QCheckBox* m_license = nullptr;
    QPushButton* m_diagnose = nullptr;
    QPlainTextEdit* m_report = nullptr;
};

} // namespace tesk::diag
