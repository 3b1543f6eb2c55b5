// The command line of a program of the suite, read by the program alone. Qt takes options of
// its own (-platform, -platformpluginpath, -style, -stylesheet, -session, -display, ...) from
// anywhere in the argument list an application object is built from, and a program's
// arguments may carry values from a configuration file: so Qt is given the program name only.
#pragma once

#include <QByteArray>
#include <QStringList>

// The argc and argv to build QCoreApplication, QGuiApplication or QApplication from: the
// program name and nothing else. Qt keeps references to both, so the object must outlive the
// application object built from it (declare it before).
class CQtArguments {
public:
    // programName: argv[0] of main(); null gives fallbackName (not null).
    CQtArguments(const char* programName, const char* fallbackName);
    CQtArguments(const CQtArguments&) = delete;
    CQtArguments& operator=(const CQtArguments&) = delete;

    int& argc() { return m_argc; }
    char** argv() { return m_argv; }

private:
    QByteArray m_name;
    int m_argc = 1;
    char* m_argv[2] = {nullptr, nullptr};
};

// The program's own arguments, argv[1] to argv[argc - 1] (argv may be null when argc < 2),
// decoded as QCoreApplication::arguments() decodes them, the program name left out.
QStringList ProgramArguments(int argc, char** argv);
