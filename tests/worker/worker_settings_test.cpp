// The settings object: defaults and ranges, the stored names, the header's
// layout check, the change signal, and values written on one thread and read
// on another, each through its own QSettings.
#include "worker/WFSettings.h"

#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <QSettings>
#include <QVariant>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// gtest builds a new fixture object for each test, so m_tmp, and with it the path file() gives, is
// set up anew every time.
class SettingsTest : public ::testing::Test {
protected:
    // The settings object under test and the two helpers below all go through this one path, which
    // is how they meet in the same file.
    QString file() const { return QString::fromStdString(m_tmp.file("settings.ini")); }
    // The file as another program (or the next run) reads it.
    QVariant stored(const QString &name) const {
        // A name that is not in the file gives an invalid QVariant, which lets a test tell a
        // removed value from a stored false.
        return QSettings(file(), QSettings::IniFormat).value(name);
    }
    // An invalid value removes the name. The tables below write this as {}, so a row can say that
    // nothing is stored even when an earlier row stored something.
    void store(const QString &name, const QVariant &value) const {
        QSettings s(file(), QSettings::IniFormat);
        if (value.isValid())
            s.setValue(name, value);
        else
            s.remove(name);
        // Writes the change out to the file now, before the object under test is asked for the
        // value.
        s.sync();
    }
    wftest::TempDir m_tmp;
};

TEST_F(SettingsTest, NothingStoredGivesTheDefaults) {
    // Being const, the object can only be read here, so no default comes from a write made by the
    // test itself.
    const WFSettings s(file());
    EXPECT_FALSE(s.savedLogin());
    EXPECT_FALSE(s.hasSavedLogin());
    EXPECT_TRUE(s.downloadFolder().isEmpty());
    EXPECT_EQ(s.lanes(), 8);
    EXPECT_EQ(s.downloadLimit(), 0);
    EXPECT_EQ(s.uploadLimit(), 0);
    EXPECT_TRUE(s.windowGeometry().isEmpty());
    EXPECT_TRUE(s.windowState().isEmpty());
    EXPECT_TRUE(s.tableHeader(1, 6).isEmpty());
    // No choice of toolbar is an empty optional, which is not the same as a chosen toolbar without
    // items.
    EXPECT_FALSE(s.toolbarItems());
}

// Reading bends a number into 1 to 16 (-4 reads as 1, 40 as 16), while text that is no number
// counts as nothing stored and gives 8.
TEST_F(SettingsTest, LanesAreReadAndWrittenWithinTheirRange) {
    // What the older key held carries over only until a number is stored
    // under the new one, and never the old default, which every OK stored.
    const struct {
        const char *label;
        // Goes under Transfers/Requests, the name now in use.
        QVariant stored;
        // Goes under Transfers/Lanes, the older name. A 5 there is read as 5, but a 3 is taken for
        // the old default and gives 8.
        QVariant old;
        int read;
    } cases[] = {
        {"missing", {}, {}, 8},
        {"in range", 5, {}, 5},
        {"lowest", 1, {}, 1},
        {"highest", 16, {}, 16},
        {"zero", 0, {}, 1},
        {"negative", -4, {}, 1},
        {"too many", 40, {}, 16},
        {"text", QStringLiteral("many"), {}, 8},
        {"number as text", QStringLiteral("6"), {}, 6},
        {"old choice", {}, 5, 5},
        {"old default", {}, 3, 8},
        {"old text", {}, QStringLiteral("many"), 8},
        {"new over old", 12, 5, 12},
        {"new default over old", 8, 2, 8},
    };
    // One object serves every row while the file changes beneath it, so lanes() must look at the
    // file on each call and not keep its first answer.
    WFSettings s(file());
    for (const auto &c : cases) {
        // Both names are set or removed for each row. Were the 6 of the row before left in place,
        // "old choice" would read 6 and not 5.
        store(QStringLiteral("Transfers/Requests"), c.stored);
        store(QStringLiteral("Transfers/Lanes"), c.old);
        EXPECT_EQ(s.lanes(), c.read) << c.label;
    }
    // The setter bends the number too, so the file itself ends up holding 16 for 40 and 1 for 0.
    s.setLanes(40);
    EXPECT_EQ(stored(QStringLiteral("Transfers/Requests")).toInt(), 16);
    s.setLanes(0);
    EXPECT_EQ(stored(QStringLiteral("Transfers/Requests")).toInt(), 1);
}

// Reading and writing treat a number that is too large differently: one found in the file above
// kLimitMax means no limit, while one given to the setter is stored as kLimitMax.
TEST_F(SettingsTest, SpeedLimitsAreOffUnlessAPositiveNumberIsStored) {
    const struct {
        const char *label;
        QVariant stored;
        int read;
    } cases[] = {
        {"missing", {}, 0},
        {"set", 512, 512},
        {"zero", 0, 0},
        {"negative", -5, 0},
        {"text", QStringLiteral("fast"), 0},
        {"beyond", WFSettings::kLimitMax + 1, 0},
    };
    WFSettings s(file());
    for (const auto &c : cases) {
        // The same value goes under both names, so one row checks both getters.
        store(QStringLiteral("Transfers/DownloadLimit"), c.stored);
        store(QStringLiteral("Transfers/UploadLimit"), c.stored);
        EXPECT_EQ(s.downloadLimit(), c.read) << c.label;
        EXPECT_EQ(s.uploadLimit(), c.read) << c.label;
    }
    s.setDownloadLimit(-1);
    s.setUploadLimit(WFSettings::kLimitMax * 2);
    EXPECT_EQ(stored(QStringLiteral("Transfers/DownloadLimit")).toInt(), 0);
    EXPECT_EQ(stored(QStringLiteral("Transfers/UploadLimit")).toInt(), WFSettings::kLimitMax);
}

// The names are spelled out here and not asked of keyName(), so a name changed in the class fails
// this test. Files already written would otherwise lose their values unnoticed.
TEST_F(SettingsTest, ValuesAreStoredUnderTheirNames) {
    WFSettings s(file());
    s.setSavedLogin(true);
    s.setDownloadFolder(QStringLiteral("/home/u/Down"));
    s.setWindow(QByteArray("geo"), QByteArray("state"));
    // One call writes three names: the version, the number of columns and the header itself.
    s.setTableHeader(1, 6, QByteArray("header"));
    s.setToolbarItems({QStringLiteral("up"), QStringLiteral("connect")});
    EXPECT_EQ(stored(QStringLiteral("SavedLogin")).toBool(), true);
    EXPECT_EQ(stored(QStringLiteral("DownloadFolder")).toString(), QStringLiteral("/home/u/Down"));
    EXPECT_EQ(stored(QStringLiteral("MainWindow/geometry")).toByteArray(), QByteArray("geo"));
    EXPECT_EQ(stored(QStringLiteral("MainWindow/state")).toByteArray(), QByteArray("state"));
    EXPECT_EQ(stored(QStringLiteral("FileList/version")).toInt(), 1);
    EXPECT_EQ(stored(QStringLiteral("FileList/columns")).toInt(), 6);
    EXPECT_EQ(stored(QStringLiteral("FileList/header")).toByteArray(), QByteArray("header"));
    EXPECT_EQ(stored(QStringLiteral("MainToolbar/items")).toStringList(),
              (QStringList{QStringLiteral("up"), QStringLiteral("connect")}));
    EXPECT_EQ(WFSettings::keyName(WFSettings::Key::Lanes), QStringLiteral("Transfers/Requests"));
    // Read back through another object on the same file.
    const WFSettings again(file());
    EXPECT_TRUE(again.savedLogin());
    EXPECT_EQ(again.toolbarItems(), (QStringList{QStringLiteral("up"), QStringLiteral("connect")}));
    // A removed login is no longer there at all.
    s.removeSavedLogin();
    // The second object was made before this removal and still sees it, since both go back to the
    // same file.
    EXPECT_FALSE(again.hasSavedLogin());
    // toBool() could not show this, as it gives false for a missing value as well as for a stored
    // false.
    EXPECT_FALSE(stored(QStringLiteral("SavedLogin")).isValid());
    // An empty toolbar chosen is kept as a choice.
    s.setToolbarItems({});
    // An ASSERT, because the next line reads through the optional and must not run when it is
    // empty.
    ASSERT_TRUE(again.toolbarItems());
    EXPECT_TRUE(again.toolbarItems()->isEmpty());
}

// The match is exact, capitals included: "Icons" and the number 1 both give the list.
TEST_F(SettingsTest, TheViewModeIsIconsOnlyWhenSaidSo) {
    const struct {
        const char *label;
        QVariant stored;
        bool icons;
    } cases[] = {
        {"missing", QVariant(), false},
        {"icons", QStringLiteral("icons"), true},
        {"list", QStringLiteral("list"), false},
        {"another word", QStringLiteral("Icons"), false},
        {"a number", 1, false},
    };
    WFSettings s(file());
    for (const auto &c : cases) {
        // The row without a value comes first, while the file is still empty, so there is nothing
        // to remove.
        if (c.stored.isValid())
            store(QStringLiteral("View/Mode"), c.stored);
        EXPECT_EQ(s.iconView(), c.icons) << c.label;
    }
    s.setIconView(true);
    EXPECT_EQ(stored(QStringLiteral("View/Mode")).toString(), QStringLiteral("icons"));
    s.setIconView(false);
    EXPECT_EQ(stored(QStringLiteral("View/Mode")).toString(), QStringLiteral("list"));
    EXPECT_EQ(WFSettings::keyName(WFSettings::Key::ViewMode), QStringLiteral("View/Mode"));
}

TEST_F(SettingsTest, AHeaderOfAnotherLayoutIsNotGivenBack) {
    WFSettings s(file());
    s.setTableHeader(1, 6, QByteArray("header"));
    EXPECT_EQ(s.tableHeader(1, 6), QByteArray("header"));
    // The version and the number of columns must each match what was stored: here the version
    // alone differs, and below the columns alone, 4 against 6.
    EXPECT_TRUE(s.tableHeader(2, 6).isEmpty());
    store(QStringLiteral("FileList/columns"), 4);
    EXPECT_TRUE(s.tableHeader(1, 6).isEmpty());
}

// The list checks order and number as well: the header's three names make one signal, and storing
// and removing the login both tell SavedLogin.
TEST_F(SettingsTest, EverySetterTellsWhatChanged) {
    WFSettings s(file());
    std::vector<WFSettings::Key> keys;
    QObject receiver;
    // The object and the receiver live on the thread that calls the setters, so each signal
    // arrives before its setter returns and no event loop is needed.
    QObject::connect(&s, &WFSettings::changed, &receiver,
                     [&keys](WFSettings::Key key) { keys.push_back(key); });
    s.setLanes(4);
    s.setSavedLogin(false);
    s.removeSavedLogin();
    s.setDownloadFolder(QStringLiteral("/d"));
    s.setToolbarItems({});
    s.setTableHeader(1, 6, QByteArray());
    s.setIconView(true);
    using K = WFSettings::Key;
    EXPECT_EQ(keys, (std::vector<K>{K::Lanes, K::SavedLogin, K::SavedLogin, K::DownloadFolder,
                                    K::ToolbarItems, K::TableHeader, K::ViewMode}));
}

TEST_F(SettingsTest, AValueWrittenOnAnotherThreadIsSeenHereAndTold) {
    WFSettings s(file());
    int told = 0;
    QObject receiver; // on this thread: the signal from the other comes queued
    // Qt compares the emitting thread with the receiver's when the signal is sent. The lambda
    // therefore runs on this thread alone, and told can be a plain int.
    QObject::connect(&s, &WFSettings::changed, &receiver, [&told](WFSettings::Key key) {
        if (key == WFSettings::Key::SavedLogin)
            ++told;
    });
    // The last round has i = 19, which is odd, so the value left in the file is true.
    std::thread worker([&s] {
        for (int i = 0; i < 20; ++i)
            s.setSavedLogin(i % 2 == 1);
    });
    for (int i = 0; i < 20; ++i)
        (void)s.lanes(); // reads meanwhile, each with its own QSettings
    // All the writes are done after this, so the value and the count checked below are final.
    worker.join();
    EXPECT_TRUE(s.savedLogin());
    EXPECT_EQ(told, 0); // not yet: queued to this thread's loop
    // Runs the 20 queued calls, one for each write, even though the values alternate.
    QCoreApplication::processEvents();
    EXPECT_EQ(told, 20);
}

} // namespace
