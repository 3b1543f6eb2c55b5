// The application object and the command line of the server diagnostic utility.
#include "tesk/diag/netdiagapp.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>

#include "tesk/diag/diagdialog.h"
#include "tesk/diag/texts.h"
#include "tesk/frame/commandline.h"
#include "tesk/frame/encoding.h"
#include "tesk/frame/infooptions.h"
#include "tesk/frame/siblings.h"
#include "tesk/frame/texts.h"

namespace tesk::diag {

namespace {

const ToolProgram kDiagProgram = {
    "TESKDIAG",
    "teskdiag",
    "TESKDIAG_LANGUAGE",
    nullptr,                     // any number of copies may run
    ReportTable::kClientManager, // unused: no property sheet
};

void WriteTo(std::FILE* stream, const QString& text) {
    const QByteArray bytes = ToLocal8(text);
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

bool ParseReportCommand(const QStringList& arguments, ReportCommand* command, QString* error) {
    *command = ReportCommand();
    if (arguments.contains(QStringLiteral("--help"))) {
        command->help = true;
        return true;
    }
    auto usage = [error](const QString& message) {
        *error = message + LoadText(kTextTryHelp);
        return false;
    };
    if (arguments.isEmpty() || arguments.first() != QStringLiteral("--report"))
        return usage(
            LoadText(kTextUnknownOption).arg(arguments.isEmpty() ? QString() : arguments.first()));

    QStringList positional;
    bool switches = true;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (switches && a == QStringLiteral("--")) {
            switches = false;
        } else if (switches && a == QStringLiteral("--no-type")) {
            command->options.type = false;
        } else if (switches && a == QStringLiteral("--no-connect")) {
            command->options.connect = false;
        } else if (switches && a == QStringLiteral("--no-license")) {
            command->options.license = false;
        } else if (switches && a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            return usage(LoadText(kTextUnknownOption).arg(a));
        } else {
            positional.append(a);
        }
    }
    if (positional.isEmpty() || positional.first().trimmed().isEmpty())
        return usage(LoadText(kTextHostMissing));
    if (positional.size() > 2)
        return usage(LoadText(kTextTooManyArguments));
    if (!command->options.Any())
        return usage(LoadText(kTextNoInspection));
    command->host = positional.at(0).trimmed();
    if (positional.size() == 2)
        command->port = positional.at(1).trimmed();
    return true;
}

int RunReportCommand(const QStringList& arguments, const CDiagnosis::Sink& out,
                     const CDiagnosis::Sink& err) {
    ReportCommand command;
    QString error;
    if (!ParseReportCommand(arguments, &command, &error)) {
        err(error);
        return kReportExitUsage;
    }
    if (command.help) {
        out(LoadText(kTextUsage));
        return kReportExitPassed;
    }
    QChar last = QLatin1Char('\n');
    CDiagnosis engine([&](const QString& text) {
        if (!text.isEmpty())
            last = text.back();
        out(text);
    });
    const CDiagnosis::Outcome outcome = engine.Run(command.host, command.port, command.options);
    // The report may end inside a line (an advice without a final line break).
    if (last != QLatin1Char('\n'))
        out(QStringLiteral("\n"));
    return outcome == CDiagnosis::Outcome::kPassed ? kReportExitPassed : kReportExitFailed;
}

CNetDiagApp::CNetDiagApp() : CToolApp(kDiagProgram) {}

CNetDiagApp::~CNetDiagApp() = default;

CNetDiagApp* CNetDiagApp::Get() {
    return dynamic_cast<CNetDiagApp*>(CToolApp::Instance());
}

int CNetDiagApp::Run(int argc, char** argv) {
    // --version as every program answers it; --help stays with the report mode below.
    if (const int info = RunInfoOptions(program(), argc, argv); info >= 0)
        return info;
    if (argc > 1 && std::strncmp(argv[1], "--", 2) == 0) {
        // Qt is given the program name alone; the report mode reads its own arguments.
        CQtArguments qtArguments(argv[0], program().textSet);
        QCoreApplication core(qtArguments.argc(), qtArguments.argv());
        int code = kReportExitUsage;
        if (InitInstance(QStringList()))
            code = RunReportCommand(
                ProgramArguments(argc, argv), [](const QString& text) { WriteTo(stdout, text); },
                [](const QString& text) { WriteTo(stderr, text); });
        ExitInstance();
        return code;
    }
    return CToolApp::Run(argc, argv);
}

bool CNetDiagApp::PrepareInstance(const QStringList& arguments) {
    m_caller = 0;
    m_arguments.clear();
    if (arguments.isEmpty())
        return true;
    // A handle that cannot be read leaves the window without a caller to centre over.
    m_caller = ParseWindowHandle(arguments.first());
    m_arguments = arguments.mid(1);
    return true;
}

int CNetDiagApp::RunMainWindow() {
    CDiagServerDialog dialog(m_arguments, m_caller);
    SetMainWindow(&dialog);
    const int result = dialog.exec();
    SetMainWindow(nullptr);
    return result;
}

int CNetDiagApp::OnExit(int) {
    m_arguments.clear();
    return 0;
}

} // namespace tesk::diag
