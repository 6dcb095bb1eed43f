// The worker posts its replies to the main thread's event loop, so the tests
// run inside a QCoreApplication.
#include "model/WFText.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    // Transfers postpone idle sleep over the session bus; these tests must
    // neither reach a real desktop session nor autolaunch a bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/wf-worker-test-bus");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    WFInstallStringTable(QLocale(QLocale::English));
    return RUN_ALL_TESTS();
}
