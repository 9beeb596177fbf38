// The main() of the widget test programs: widgets need a QApplication.
#include "common/TestSupport.h"

#include <QApplication>

int main(int argc, char** argv) {
#ifdef AURALENS_X11_DISPLAY
    // Window-manager behaviour needs the real X server, whatever the environment prefers.
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "xcb");
#endif
    auralens::test::preferOffscreenDisplay();
    QApplication app(argc, argv);
    return auralens::test::runAllTests(argc, argv);
}
