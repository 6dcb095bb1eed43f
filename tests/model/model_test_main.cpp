// The model tests need a QCoreApplication for the installed string table.
#include "model/WFText.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    // Kind names come from the MIME database in the user's language; the
    // tests compare English texts.
    qputenv("LANGUAGE", "C");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    WFInstallStringTable(QLocale(QLocale::English));
    return RUN_ALL_TESTS();
}
