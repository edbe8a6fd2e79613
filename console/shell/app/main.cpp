// TelvarDesktop: the operator console.
#include "console/shell/QuenloApp.h"

int main(int argc, char** argv) { return QN::CQuenloApp::Main(argc, argv); }
