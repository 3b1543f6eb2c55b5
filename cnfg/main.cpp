// teskcnfg: the server configuration utility.
#include "tesk/cnfg/clientconfigapp.h"

int main(int argc, char** argv) {
    tesk::cnfg::CClientConfigApp app;
    return app.Run(argc, argv);
}
