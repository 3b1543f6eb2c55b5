// teskstat's command line: switches, subcommands, help texts and the run.
#include "tesk/stat/statapp.h"

#include "statrunner.h"
#include "stattexts.h"
#include "tesk/frame/language.h"
#include "tesk/frame/texts.h"
#include "tesk/net.h"

namespace teskstat {

namespace {

struct Subcommand {
    const char* name;
    int minArguments;
    int maxArguments; // -1: any number
    unsigned help;
};

constexpr Subcommand kSubcommands[] = {
    {"apps", 0, 0, kHelpApps},        {"options", 1, 1, kHelpOptions},
    {"users", 1, 1, kHelpUsers},      {"holders", 2, 2, kHelpHolders},
    {"used", 2, 2, kHelpUsed},        {"servers", 0, 0, kHelpServers},
    {"release", 2, -1, kHelpRelease},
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

void Write(std::ostream& stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    stream.write(bytes.constData(), bytes.size());
    stream.flush();
}

} // namespace

void ChooseStatLanguage() {
    SetProgramTextSet(QStringLiteral("teskstat"));
    ApplyLanguage(ChooseLanguage(kLanguageVariable, UserDefaultLanguageId()));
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
                return Fail(error, LoadText(kUsageNeedsValue).arg(name));
            value = arguments[++i];
            hasValue = true;
        }
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            if (hasValue)
                return Fail(error, LoadText(kUsageSwitch).arg(a));
            o.help = true;
        } else if (name == QLatin1String("--json") && !hasValue) {
            json = true;
        } else if (name == QLatin1String("--csv") && !hasValue) {
            csv = true;
        } else if (name == QLatin1String("--config")) {
            if (value.isEmpty())
                return Fail(error, LoadText(kUsageNeedsValue).arg(name));
            o.configPath = value;
        } else if (name == QLatin1String("--server")) {
            if (value.isEmpty())
                return Fail(error, LoadText(kUsageEmptyHost));
            o.server = value;
            o.haveServer = true;
        } else if (name == QLatin1String("--port")) {
            // The rule of the transport: a number (decimal, 0x hexadecimal, leading-0 octal)
            // or a service name; whatever names no port is refused here, before any request.
            if (value.isEmpty() || net_port(value.toLocal8Bit().constData()) == 0)
                return Fail(error, LoadText(kUsagePort).arg(value));
            o.port = value;
        } else if (name == QLatin1String("--timeout")) {
            bool ok = false;
            const int seconds = value.toInt(&ok, 10);
            if (!ok || seconds < 1 || seconds > kMaxTimeout || value.startsWith(QLatin1Char('+')))
                return Fail(error, LoadText(kUsageTimeout).arg(value));
            o.timeout = seconds;
        } else {
            return Fail(error, LoadText(kUsageSwitch).arg(a));
        }
    }
    if (json && csv)
        return Fail(error, LoadText(kUsageFormats));
    o.format = json ? Format::kJson : csv ? Format::kCsv : Format::kText;

    if (!positional.isEmpty() && positional.front() == QLatin1String("help")) {
        o.help = true;
        positional.removeFirst();
        if (positional.size() > 1)
            return Fail(error, LoadText(kUsageArgumentCount).arg(QStringLiteral("help")));
    }
    if (!positional.isEmpty()) {
        o.command = positional.takeFirst();
        const Subcommand* sub = FindSubcommand(o.command);
        if (!sub)
            return Fail(error, LoadText(kUsageSubcommand).arg(o.command));
        o.arguments = positional;
        const int n = static_cast<int>(positional.size());
        if (!o.help && (n < sub->minArguments || (sub->maxArguments >= 0 && n > sub->maxArguments)))
            return Fail(error, LoadText(kUsageArgumentCount).arg(o.command));
    } else if (!o.help) {
        return Fail(error, LoadText(kUsageNoSubcommand));
    }
    *options = o;
    return true;
}

int RunStat(const QStringList& arguments, std::ostream& out, std::ostream& err) {
    ChooseStatLanguage();
    StatOptions options;
    QString error;
    if (!ParseArguments(arguments, &options, &error)) {
        Write(err, LoadText(kErrorUsage).arg(error) + QLatin1Char('\n'));
        return kExitUsage;
    }
    if (options.help) {
        const Subcommand* sub = FindSubcommand(options.command);
        Write(out, LoadText(sub ? sub->help : kHelpProgram));
        return kExitOk;
    }
    StatRunner runner(options, out, err);
    return runner.Run();
}

} // namespace teskstat
