#ifdef AURALENS_PLATFORM_LINUX
#include "platform/linux/QuitSignalsLinux.h"

#include <QCoreApplication>
#include <QTest>

#include <csignal>

#include <gtest/gtest.h>

using namespace auralens;

TEST(QuitSignals, EachEndingSignalQuitsOnceThroughTheEventLoop) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        QList<int> received;
        {
            QuitSignalsLinux quit([&](int s) { received << s; });
            ASSERT_TRUE(quit.isInstalled());
            std::raise(signal);
            // Nothing runs inside the handler; the event loop delivers it.
            EXPECT_TRUE(received.isEmpty());
            EXPECT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 2000));
            // A second request while quitting neither kills the process nor quits twice.
            std::raise(signal);
            QTest::qWait(50);
            EXPECT_EQ(received, QList<int>{signal}) << signal;
        }
        // Gone: the default action is back (checked without raising, which would end the test).
        struct sigaction current = {};
        ASSERT_EQ(sigaction(signal, nullptr, &current), 0);
        EXPECT_EQ(current.sa_handler, SIG_DFL) << signal;
    }
}

#endif
