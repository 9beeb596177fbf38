#include "FuzzSupport.h"

#include <QCoreApplication>

namespace auralens::fuzz {

void application() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

} // namespace auralens::fuzz
