// teskmgrc: the client management utility.
#include "clientmanagerapp.h"

int main(int argc, char** argv) {
    CClientManagerApp app;
    return app.Run(argc, argv);
}
