// teskdiag: the server diagnostic utility.
#include "tesk/diag/netdiagapp.h"

int main(int argc, char** argv) {
    CNetDiagApp app;
    return app.Main(argc, argv);
}
