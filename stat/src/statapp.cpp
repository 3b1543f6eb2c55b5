// teskstat's application object and command line: switches, subcommands, help texts and
// the run.
#include "tesk/stat/statapp.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "statrunner.h"
#include "tesk/frame/infooptions.h"
#include "tesk/frame/settings.h"
#include "tesk/frame/texts.h"
#include "tesk/net.h"
#include "tesk/stat/exporter.h"
#include "tesk/stat/names.h"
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
    {"release", 2, -1, kTextHelpRelease}, {"metrics", 0, 0, kTextHelpMetrics},
    {"serve", 0, 0, kTextHelpServe},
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
    // The locale as Qt's application object would set it (the system's messages); the
    // arguments are taken as their bytes, no application object is needed.
    std::setlocale(LC_ALL, "");
    QByteArrayList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    EndOnDeadline(true);
    const int code = RunStat(arguments, std::cout, std::cerr);
    // A scrape whose session outlived its bound may still be running: leave without
    // tearing down what it uses.
    const ExporterCommands* exporter = InProcessExporter();
    if (exporter && exporter->stillRunning() > 0) {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

namespace {

// The arguments travel through QCommandLineParser as Latin-1 texts, one character for each
// byte, so that every value comes back as the bytes the command line gave.
QByteArray Bytes(const QString& carried) {
    return carried.toLatin1();
}

// An argument as a message shows it.
QString Shown(const QString& carried) {
    return ArgumentText(Bytes(carried));
}

// Names the switch QCommandLineParser stopped at, in the program's own words.
QString ParserError(const QCommandLineParser& parser, const QStringList& arguments,
                    const QStringList& flags, const QStringList& valued) {
    if (!parser.unknownOptionNames().isEmpty()) {
        const QString name = parser.unknownOptionNames().first();
        return LoadText(kTextUsageSwitch)
            .arg((name.size() == 1 ? QLatin1String("-") : QLatin1String("--")) + Shown(name));
    }
    const qsizetype end = arguments.indexOf(QStringLiteral("--"));
    const QStringList switches = end < 0 ? arguments : arguments.mid(0, end);
    for (const QString& a : switches)
        for (const QString& flag : flags)
            if (a.startsWith(QLatin1String("--") + flag + QLatin1Char('=')))
                return LoadText(kTextUsageSwitch).arg(Shown(a));
    if (!switches.isEmpty() && valued.contains(switches.last().mid(2)) &&
        switches.last().startsWith(QLatin1String("--")))
        return LoadText(kTextUsageNeedsValue).arg(Shown(switches.last()));
    return parser.errorText();
}

// ADDR:PORT with a port from 0 to 65535 (0: the system chooses) and an address that is not
// empty: a name or IPv4 address without blanks, colons or brackets, or an IPv6 address in
// brackets.
bool IsListenAddress(const QString& text) {
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0 || colon + 1 == text.size() || text.size() - colon - 1 > 5)
        return false;
    uint port = 0;
    for (QChar c : QStringView(text).sliced(colon + 1)) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        port = port * 10 + static_cast<uint>(c.unicode() - '0');
    }
    const QStringView address = QStringView(text).first(colon);
    if (address.front() == QLatin1Char('[')) {
        if (address.size() < 3 || address.back() != QLatin1Char(']'))
            return false;
        for (QChar c : address.sliced(1, address.size() - 2))
            if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) &&
                !(c >= QLatin1Char('a') && c <= QLatin1Char('f')) &&
                !(c >= QLatin1Char('A') && c <= QLatin1Char('F')) && c != QLatin1Char(':') &&
                c != QLatin1Char('.'))
                return false;
    } else {
        for (QChar c : address)
            if (c.isSpace() || c == QLatin1Char(':') || c == QLatin1Char('[') ||
                c == QLatin1Char(']'))
                return false;
    }
    return port <= 0xFFFF;
}

} // namespace

bool ParseArguments(const QByteArrayList& given, StatOptions* options, QString* error) {
    StatOptions& o = *options;
    o = StatOptions();
    QStringList arguments;
    for (const QByteArray& a : given)
        arguments << QString::fromLatin1(a);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption csv(QStringLiteral("csv"));
    const QCommandLineOption ndjson(QStringLiteral("ndjson"));
    const QCommandLineOption config(QStringLiteral("config"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption server(QStringLiteral("server"), QString(), QStringLiteral("HOST"));
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("PORT"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), QString(),
                                     QStringLiteral("SECONDS"));
    const QCommandLineOption listen(QStringLiteral("listen"), QString(),
                                    QStringLiteral("ADDR:PORT"));
    QCommandLineParser parser;
    parser.addOptions({help, json, csv, ndjson, config, server, port, timeout, listen});
    const bool parsed = parser.parse(QStringList{QStringLiteral("teskstat")} + arguments);

    // The output form first, so that every later error can be written in it; when the parse
    // failed, only the forms given exactly count (a malformed "--json=1" asks for none).
    auto asked = [&](const QCommandLineOption& form) {
        if (parsed)
            return parser.isSet(form);
        const qsizetype end = arguments.indexOf(QStringLiteral("--"));
        return (end < 0 ? arguments : arguments.mid(0, end))
            .contains(QLatin1String("--") + form.names().constFirst());
    };
    const int forms = int(asked(json)) + int(asked(csv)) + int(asked(ndjson));
    if (forms == 1)
        o.format = asked(json) ? Format::kJson : asked(csv) ? Format::kCsv : Format::kNdjson;
    QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty() && FindSubcommand(positional.front()))
        o.command = positional.front();
    if (!parsed)
        return Fail(error, ParserError(parser, arguments,
                                       {QStringLiteral("help"), QStringLiteral("json"),
                                        QStringLiteral("csv"), QStringLiteral("ndjson")},
                                       {QStringLiteral("config"), QStringLiteral("server"),
                                        QStringLiteral("port"), QStringLiteral("timeout"),
                                        QStringLiteral("listen")}));
    if (forms > 1)
        return Fail(error, LoadText(kTextUsageFormats));
    o.help = parser.isSet(help);
    if (parser.isSet(config)) {
        o.configFile = Bytes(parser.value(config));
        if (o.configFile.isEmpty())
            return Fail(error, LoadText(kTextUsageNeedsValue).arg(QStringLiteral("--config")));
    }
    if (parser.isSet(server)) {
        o.server = Bytes(parser.value(server));
        if (o.server.isEmpty())
            return Fail(error, LoadText(kTextUsageEmptyHost));
        o.haveServer = true;
    }
    if (parser.isSet(port)) {
        // The rule of the transport: a number (decimal, 0x hexadecimal, leading-0 octal)
        // or a service name; whatever names no port is refused here, before any request.
        o.port = Bytes(parser.value(port));
        if (o.port.isEmpty() || o.port.contains('\0') || net_port(o.port.constData()) == 0)
            return Fail(error, LoadText(kTextUsagePort).arg(Shown(parser.value(port))));
    }
    if (parser.isSet(timeout)) {
        const QString value = parser.value(timeout);
        bool ok = false;
        const int seconds = value.toInt(&ok, 10);
        if (!ok || seconds < 1 || seconds > kMaxTimeout || value.startsWith(QLatin1Char('+')))
            return Fail(error, LoadText(kTextUsageTimeout).arg(Shown(value)));
        o.timeout = seconds;
    }
    if (parser.isSet(listen)) {
        o.listen = Shown(parser.value(listen));
        if (!IsListenAddress(o.listen))
            return Fail(error, LoadText(kTextUsageListen).arg(o.listen));
    }

    if (!positional.isEmpty() && positional.front() == QLatin1String("help")) {
        o.help = true;
        positional.removeFirst();
        if (positional.size() > 1)
            return Fail(error, LoadText(kTextUsageArgumentCount).arg(QStringLiteral("help")));
    }
    if (!positional.isEmpty()) {
        o.command = Shown(positional.takeFirst());
        const Subcommand* sub = FindSubcommand(o.command);
        if (!sub)
            return Fail(error, LoadText(kTextUsageSubcommand).arg(o.command));
        for (const QString& a : positional)
            o.arguments << Bytes(a);
        const int n = static_cast<int>(positional.size());
        if (!o.help && (n < sub->minArguments || (sub->maxArguments >= 0 && n > sub->maxArguments)))
            return Fail(error, LoadText(kTextUsageArgumentCount).arg(o.command));
    } else if (!o.help) {
        return Fail(error, LoadText(kTextUsageNoSubcommand));
    }
    const bool scrape =
        o.command == QLatin1String("metrics") || o.command == QLatin1String("serve");
    if (scrape && forms > 0)
        return Fail(error, LoadText(kTextUsageMetricsForm).arg(o.command));
    if (scrape && !parser.isSet(timeout))
        o.timeout = kScrapeTimeoutSeconds;
    if (parser.isSet(listen) && o.command != QLatin1String("serve"))
        return Fail(error, LoadText(kTextUsageListenOnly));
    return true;
}

int CStatApp::RunStat(const QByteArrayList& arguments, std::ostream& out, std::ostream& err) {
    m_arguments = arguments;
    ChooseProgramLanguage();
    ChooseOutputEncoding();
    // The server's text encoding, as the window programs choose it, in teskstat's profile.
    SetProfileName(QString::fromLatin1(program().profileName));
    ReadServerEncoding();
    StatOptions options;
    QString error;
    if (!ParseArguments(arguments, &options, &error)) {
        const QString message = LoadText(kTextErrorUsage).arg(error);
        WriteText(err, message + QLatin1Char('\n'));
        if (options.format == Format::kJson || options.format == Format::kNdjson) {
            Table t;
            t.command = options.command;
            t.hasItems = false;
            t.hasProblem = true;
            t.problem = Problem{QStringLiteral("usage"), message, kExitUsage, 0, 0};
            WriteOutput(out, err, Render(t, options.format));
        }
        return kExitUsage;
    }
    if (options.help) {
        const Subcommand* sub = FindSubcommand(options.command);
        return WriteOutput(out, err, OutputBytes(LoadText(sub ? sub->help : kTextHelp)))
                   ? kExitOk
                   : kExitRefused;
    }
    const int code = StatRunner(*this, options, out, err, m_endOnDeadline).Run();
    CloseSession();
    return code;
}

} // namespace tesk::stat
