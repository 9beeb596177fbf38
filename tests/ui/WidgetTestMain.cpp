// The main() of the widget test programs: widgets need a QApplication.
#include "common/TestSupport.h"

#include <QApplication>

int main(int argc, char** argv) {
    auralens::test::preferOffscreenDisplay();
    QApplication app(argc, argv);
    return auralens::test::runAllTests(argc, argv);
}
