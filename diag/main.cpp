// teskdiag: the server diagnostic utility.
#include "tesk/diag/netdiagapp.h"

int main(int argc, char** argv) {
    tesk::diag::CNetDiagApp app;
    return app.Run(argc, argv);
}
