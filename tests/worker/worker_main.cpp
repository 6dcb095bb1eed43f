// The worker posts its replies to the main thread's event loop, so the tests
// run inside a QCoreApplication.
#include "model/WFText.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    WFInstallStringTable(QLocale(QLocale::English));
    return RUN_ALL_TESTS();
}
