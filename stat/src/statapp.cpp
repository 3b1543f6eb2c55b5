// teskstat's application object and command line: switches, subcommands, help texts and
// the run.
#include "tesk/stat/statapp.h"

#include <QCoreApplication>
#include <cstring>
#include <iostream>

#include "statrunner.h"
#include "tesk/frame/infooptions.h"
#include "tesk/frame/texts.h"
#include "tesk/net.h"
#include "tesk/stat/texts.h"

namespace tesk::stat {

namespace {

struct Subcommand {
    const char* name;
    int minArguments;
    int maxArguments; // -1: any number
    unsigned help;
};

constexpr Subcommand kSubcommands[] = {
    {"apps", 0, 0, kTextHelpApps},        {"options", 1, 1, kTextHelpOptions},
    {"users", 1, 1, kTextHelpUsers},      {"holders", 2, 2, kTextHelpHolders},
    {"used", 2, 2, kTextHelpUsed},        {"servers", 0, 0, kTextHelpServers},
    {"release", 2, -1, kTextHelpRelease},
};

const Subcommand* FindSubcommand(const QString& name) {
    for (const Subcommand& s : kSubcommands)
        if (name == QLatin1String(s.name))
            return &s;
    return nullptr;
}

bool Fail(QString* error, const QString& message) {
    if (error)
        *error = message;
    return false;
}

const ToolProgram kStatProgram{"TESKSTAT", "teskstat", "TESKSTAT_LANGUAGE", nullptr,
                               ReportTable::kClientManager};

} // namespace

CStatApp::CStatApp() : CToolCore(kStatProgram) {}

CStatApp* CStatApp::Get() {
    return dynamic_cast<CStatApp*>(CToolCore::Instance());
}

int CStatApp::Run(int argc, char** argv) {
    // --version as every program of the suite answers it; --help is the command's own.
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0)
        return RunInfoOptions(program(), argc, argv);
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    return RunStat(arguments, std::cout, std::cerr);
}

bool ParseArguments(const QStringList& arguments, StatOptions* options, QString* error) {
    StatOptions o;
    QStringList positional;
    bool switchesEnded = false;
    bool json = false;
    bool csv = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (switchesEnded || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
            positional << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            switchesEnded = true;
            continue;
        }
        QString name = a;
        QString value;
        bool hasValue = false;
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        if (a.startsWith(QLatin1String("--")) && eq > 2) {
            name = a.left(eq);
            value = a.mid(eq + 1);
            hasValue = true;
        }
        const bool takesValue =
            name == QLatin1String("--config") || name == QLatin1String("--server") ||
            name == QLatin1String("--port") || name == QLatin1String("--timeout");
        if (takesValue && !hasValue) {
            if (i + 1 >= arguments.size())
                return Fail(error, LoadText(kTextUsageNeedsValue).arg(name));
            value = arguments[++i];
            hasValue = true;
        }
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            if (hasValue)
                return Fail(error, LoadText(kTextUsageSwitch).arg(a));
            o.help = true;
        } else if (name == QLatin1String("--json") && !hasValue) {
            json = true;
        } else if (name == QLatin1String("--csv") && !hasValue) {
            csv = true;
        } else if (name == QLatin1String("--config")) {
            if (value.isEmpty())
                return Fail(error, LoadText(kTextUsageNeedsValue).arg(name));
            o.configPath = value;
        } else if (name == QLatin1String("--server")) {
            if (value.isEmpty())
                return Fail(error, LoadText(kTextUsageEmptyHost));
            o.server = value;
            o.haveServer = true;
        } else if (name == QLatin1String("--port")) {
            // The rule of the transport: a number (decimal, 0x hexadecimal, leading-0 octal)
            // or a service name; whatever names no port is refused here, before any request.
            if (value.isEmpty() || net_port(value.toLocal8Bit().constData()) == 0)
                return Fail(error, LoadText(kTextUsagePort).arg(value));
            o.port = value;
        } else if (name == QLatin1String("--timeout")) {
            bool ok = false;
            const int seconds = value.toInt(&ok, 10);
            if (!ok || seconds < 1 || seconds > kMaxTimeout || value.startsWith(QLatin1Char('+')))
                return Fail(error, LoadText(kTextUsageTimeout).arg(value));
            o.timeout = seconds;
        } else {
            return Fail(error, LoadText(kTextUsageSwitch).arg(a));
        }
    }
    if (json && csv)
        return Fail(error, LoadText(kTextUsageFormats));
    o.format = json ? Format::kJson : csv ? Format::kCsv : Format::kText;

    if (!positional.isEmpty() && positional.front() == QLatin1String("help")) {
        o.help = true;
        positional.removeFirst();
        if (positional.size() > 1)
            return Fail(error, LoadText(kTextUsageArgumentCount).arg(QStringLiteral("help")));
    }
    if (!positional.isEmpty()) {
        o.command = positional.takeFirst();
        const Subcommand* sub = FindSubcommand(o.command);
        if (!sub)
            return Fail(error, LoadText(kTextUsageSubcommand).arg(o.command));
        o.arguments = positional;
        const int n = static_cast<int>(positional.size());
        if (!o.help && (n < sub->minArguments || (sub->maxArguments >= 0 && n > sub->maxArguments)))
            return Fail(error, LoadText(kTextUsageArgumentCount).arg(o.command));
    } else if (!o.help) {
        return Fail(error, LoadText(kTextUsageNoSubcommand));
    }
    *options = o;
    return true;
}

int CStatApp::RunStat(const QStringList& arguments, std::ostream& out, std::ostream& err) {
    ChooseProgramLanguage();
    StatOptions options;
    QString error;
    if (!ParseArguments(arguments, &options, &error)) {
        WriteText(err, LoadText(kTextErrorUsage).arg(error) + QLatin1Char('\n'));
        return kExitUsage;
    }
    if (options.help) {
        const Subcommand* sub = FindSubcommand(options.command);
        WriteText(out, LoadText(sub ? sub->help : kTextHelp));
        return kExitOk;
    }
    const int code = StatRunner(*this, options, out, err).Run();
    CloseSession();
    return code;
}

} // namespace tesk::stat
