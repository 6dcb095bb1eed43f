// The program's state folder and the journal of renames under way, on their
// own (no network).
#include "worker/WFRenameJournal.h"
#include "worker/WFStateFolder.h"

#include "tests/support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace wftest {
namespace {

QString qs(const std::string &s) {
    return QString::fromStdString(s);
}

mode_t modeOf(const QString &path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sets an environment variable for the test's length (nullptr unsets it).
class EnvValue {
public:
    EnvValue(const char *name, const char *value) : m_name(name) {
        m_had = qEnvironmentVariableIsSet(name);
        m_before = qgetenv(name);
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvValue() {
        if (m_had)
            qputenv(m_name, m_before);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_before;
};

TEST(StateFolder, XdgStateHomeOrTheDefaultMadePrivate) {
    TempDir tmp;
    const std::string home = tmp.file("home");
    EnvValue homeVar("HOME", home.c_str());
    const std::string state = tmp.file("state");
    struct Case {
        const char *value; // XDG_STATE_HOME, nullptr: unset
        std::string folder;
    };
    const Case cases[] = {
        {state.c_str(), state + "/Wrenfold"},
        {nullptr, home + "/.local/state/Wrenfold"},
        {"", home + "/.local/state/Wrenfold"},
        // Relative paths are ignored, as the XDG base directory rules say.
        {"relative/state", home + "/.local/state/Wrenfold"},
    };
    for (const Case &c : cases) {
        EnvValue var("XDG_STATE_HOME", c.value);
        const QString folder = WFStateFolder();
        EXPECT_EQ(folder, qs(c.folder)) << (c.value ? c.value : "(unset)");
        EXPECT_TRUE(QFileInfo(folder).isDir());
        EXPECT_EQ(modeOf(folder), mode_t(0700));
    }
    // A folder made earlier with other rights becomes private too.
    ASSERT_EQ(::chmod((state + "/Wrenfold").c_str(), 0755), 0);
    EnvValue var("XDG_STATE_HOME", state.c_str());
    EXPECT_EQ(WFStateFolder(), qs(state + "/Wrenfold"));
    EXPECT_EQ(modeOf(qs(state + "/Wrenfold")), mode_t(0700));
    // One that cannot be made: no folder.
    tmp.write("blocked", "a file, not a folder");
    EnvValue blocked("XDG_STATE_HOME", tmp.file("blocked").c_str());
    EXPECT_TRUE(WFStateFolder().isEmpty());
}

TEST(RenameJournal, AddedRemovedAndKeptPrivate) {
    TempDir tmp;
    const QString file = qs(tmp.file("renames.json"));
    WFRenameJournal journal(qs(tmp.path()));
    EXPECT_TRUE(journal.records().isEmpty());
    const WFRenameRecord a{QStringLiteral("/A/x.txt"), QStringLiteral("/A/.wfrename-00000001"),
                           QStringLiteral("/A/X.txt")};
    // Names are kept as they are, whatever they hold.
    const WFRenameRecord b{QStringLiteral("/B/\"quoted\"\nname"),
                           QStringLiteral("/B/.wfrename-00000002"),
                           QStringLiteral("/B/\"QUOTED\"\nname")};
    ASSERT_TRUE(journal.add(a));
    ASSERT_TRUE(journal.add(b));
    EXPECT_EQ(modeOf(file), mode_t(0600));
    // Another journal on the same folder (the next run) reads the same.
    const QList<WFRenameRecord> read = WFRenameJournal(qs(tmp.path())).records();
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[1].from, b.from);
    EXPECT_EQ(read[1].temporary, b.temporary);
    EXPECT_EQ(read[1].to, b.to);
    EXPECT_TRUE(journal.remove(a.temporary));
    ASSERT_EQ(journal.records().size(), 1);
    EXPECT_EQ(journal.records()[0].temporary, b.temporary);
    EXPECT_TRUE(journal.remove(QStringLiteral("/not/there")));
    // The last one gone, so is the file.
    EXPECT_TRUE(journal.remove(b.temporary));
    EXPECT_TRUE(journal.records().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST(RenameJournal, NoFolderOrAnUnreadableFileKeepsNothing) {
    WFRenameJournal none{QString()};
    EXPECT_FALSE(
        none.add({QStringLiteral("/a"), QStringLiteral("/.wfrename-1"), QStringLiteral("/A")}));
    EXPECT_TRUE(none.records().isEmpty());
    TempDir tmp;
    tmp.write("renames.json", "{not json");
    EXPECT_TRUE(WFRenameJournal(qs(tmp.path())).records().isEmpty());
    // Records with a field missing are left out.
    tmp.write("renames.json", R"([{"from":"/a","temporary":"/.wfrename-1"},)"
                              R"({"from":"/b","temporary":"/.wfrename-2","to":"/B"}])");
    const QList<WFRenameRecord> read = WFRenameJournal(qs(tmp.path())).records();
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0].to, QStringLiteral("/B"));
}

} // namespace
} // namespace wftest
