// teskstat-exporter: teskstat with its metrics exporter linked in. teskstat hands it the
// command lines of `metrics` and `serve`; it runs every subcommand as teskstat does.
#include "tesk/stat/exporter.h"
#include "tesk/stat/statapp.h"

int main(int argc, char** argv) {
    tesk::stat::UseExporterInProcess();
    tesk::stat::CStatApp app;
    return app.Run(argc, argv);
}
