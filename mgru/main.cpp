#include "tesk/mgru/usermanagerapp.h"

int main(int argc, char** argv) {
    tesk::mgru::CUserManagerApp app;
    return app.Run(argc, argv);
}
