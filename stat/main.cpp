// teskstat: the scriptable status command of the suite.
#include <QCoreApplication>
#include <QStringList>
#include <cstring>
#include <iostream>

#include "tesk/frame/infooptions.h"
#include "tesk/frame/toolapp.h"
#include "tesk/stat/statapp.h"

int main(int argc, char** argv) {
    // --version as every program of the suite answers it; --help is the command's own.
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        static const ToolProgram program{"TESKSTAT", "teskstat", teskstat::kLanguageVariable,
                                         nullptr, ReportTable::kClientManager};
        const int code = RunInfoOptions(program, argc, argv);
        if (code >= 0)
            return code;
    }
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    return teskstat::RunStat(arguments, std::cout, std::cerr);
}
