// teskstat: the scriptable status command of the suite.
#include "tesk/stat/statapp.h"

int main(int argc, char** argv) {
    tesk::stat::CStatApp app;
    return app.Run(argc, argv);
}
