// The main() of every core test program: a Qt application object (the main queue needs its event
// loop). Widget test programs bring their own main with a QApplication and call runAllTests too.
#include "TestSupport.h"

#include <QGuiApplication>

int main(int argc, char** argv) {
    auralens::test::preferOffscreenDisplay();
    QGuiApplication app(argc, argv);
    return auralens::test::runAllTests(argc, argv);
}
