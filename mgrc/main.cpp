// teskmgrc: the client management utility.
#include "tesk/mgrc/clientmanagerapp.h"

int main(int argc, char** argv) {
    tesk::mgrc::CClientManagerApp app;
    return app.Run(argc, argv);
}
