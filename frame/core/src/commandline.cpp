// The application object's argument list of the program name alone, and the program's own.
#include "tesk/frame/commandline.h"

CQtArguments::CQtArguments(const char* programName, const char* fallbackName)
    : m_name(programName ? programName : fallbackName) {
    m_argv[0] = m_name.data();
}

QStringList ProgramArguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}
