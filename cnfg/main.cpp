// teskcnfg: the server configuration utility.
#include "clientconfigapp.h"

int main(int argc, char** argv) {
    CClientConfigApp app;
    return app.Run(argc, argv);
}
