// teskmgru, the user management utility: the application object runs everything.
#include "usermanagerapp.h"

int main(int argc, char** argv) {
    mgru::CUserManagerApp app;
    return app.Run(argc, argv);
}
