// Transfers killed at random moments (SIGKILL, a fixed seed) and resumed by
// a new start of the program: folder downloads and uploads of small files
// and one file above the parts threshold. Every file ends byte-exact, what
// the journal held as written or acknowledged at the kill is not sent again,
// and nothing is left behind (no temporary file, an empty journal). The
// program is tests/worker/resume_victim.cpp, against this test's emulator.
#include "tests/support/emulator_fixture.h"
#include "tests/ui/local_files.h"

#include "worker/WFJournalFormat.h"
#include "worker/WFTransferJournal.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <random>
#include <set>

namespace wftest {
namespace {

using wfemu::Fault;
using wfemu::FaultAction;
using wfwin::partFiles;
using wfwin::readLocal;
using wfwin::writeLocal;

// Parts of 100 MiB on two lanes, each fetched as a range of 64 MiB and then
// one of 36; an upload's concurrent session of 12 pieces and the tail.
constexpr qint64 kBig = qint64(200) << 20;
constexpr int kSmallFiles = 12;

QByteArray smallBytes(int i) {
    QByteArray b;
    for (int k = 0; k < 3000 + 997 * i; ++k)
        b.append(char('a' + (k * 7 + i) % 26));
    return b;
}

std::string str(const QByteArray &b) {
    return std::string(b.constData(), size_t(b.size()));
}

// What the journal held when the program was killed.
struct AtTheKill {
    std::set<std::pair<qint64, qint64>> verified; // the big download's ranges
    std::set<qint64> pieces;                      // the big upload's pieces
    QString session;
};

class KillTest : public EmulatorTest {
protected:
    void SetUp() override {
#if defined(__SANITIZE_THREAD__)
        // Starting the program to kill forks this many-threaded test (the
        // emulator's threads), which ThreadSanitizer cannot follow; the
        // other builds run these.
        GTEST_SKIP() << "the program killed here is started by a fork, which "
                        "ThreadSanitizer does not support in a threaded program";
#endif
        EmulatorTest::SetUp();
        m_state = QString::fromStdString(m_tmp.file("state"));
        ASSERT_TRUE(QDir().mkpath(m_state));
        m_account = QString::fromStdString(m_emu->account_id());
        // Every request takes a while, and bytes move at 64 MiB/s a
        // connection: the kills land inside the transfers.
        Fault slow = Fault::make("*", FaultAction::delay);
        slow.ms = 60;
        slow.count = -1;
        m_emu->add_fault(slow);
        m_emu->set_network({0, 65536});
    }

    QStringList arguments(const char *mode, bool upload, const QString &src, const QString &dst) {
        return {QLatin1String(mode),
                m_state,
                QString::fromStdString(ca()),
                QString::fromStdString(api()),
                QString::fromStdString(content()),
                QString::fromStdString(auth()),
                QString::fromStdString(app_key()),
                QString::fromStdString(m_tokens.refresh_token),
                m_account,
                upload ? QStringLiteral("upload") : QStringLiteral("download"),
                src,
                dst,
                QString::number(kSmallFiles + 1)};
    }

    // Starts the transfer and kills the program `ms` after the journal on
    // disk first holds a range or piece of the big file done, or lets it
    // end. (A kill while the folder is still listed or laid out leaves
    // nothing to resume: its files were never sent.)
    void startAndKill(bool upload, const QString &src, const QString &dst, int ms) {
        QProcess p;
        p.start(QStringLiteral(WF_RESUME_VICTIM), arguments("start", upload, src, dst));
        ASSERT_TRUE(p.waitForStarted());
        QDeadlineTimer enough(60000);
        for (;;) {
            const AtTheKill at = journalNow();
            if (!at.verified.empty() || !at.pieces.empty() || p.waitForFinished(10) ||
                enough.hasExpired())
                break;
        }
        if (!p.waitForFinished(ms)) {
            ::kill(pid_t(p.processId()), SIGKILL);
            ASSERT_TRUE(p.waitForFinished(10000));
        }
    }

    // Starts again and resumes: the program's exit code; *out gets what it
    // printed.
    int resume(bool upload, const QString &src, const QString &dst, QByteArray *out = nullptr) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(WF_RESUME_VICTIM), arguments("resume", upload, src, dst));
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        if (out)
            *out = p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }
    void putTree() {
        for (int i = 0; i < kSmallFiles; ++i)
            m_emu->put_file("/Tree/f" + std::to_string(i) + ".txt", str(smallBytes(i)));
        m_emu->put_zero_file("/Tree/sub/big.bin", quint64(kBig));
    }

    // The journal's lines as the file holds them, read without opening the
    // journal (which would write it): the program may be running.
    AtTheKill journalNow() {
        QFile file(m_state + QStringLiteral("/transfers.journal"));
        AtTheKill at;
        if (!file.open(QIODevice::ReadOnly))
            return at;
        for (const QByteArray &line : file.readAll().split('\n')) {
            char tag = 0;
            const auto payload = WFJournalCheckLine(line, &tag);
            const auto record =
                payload && tag == kJournalEntryTag ? WFJournalReadRecord(*payload) : std::nullopt;
            if (!record)
                continue;
            if (const auto *d = std::get_if<WFJournalDownload>(&*record); d && d->size == kBig)
                for (const WFByteRange &r : d->verified)
                    at.verified.insert({r.offset, r.length});
            if (const auto *u = std::get_if<WFJournalUpload>(&*record);
                u && u->localSize == kBig && !u->sessionIds.isEmpty()) {
                at.session = u->sessionIds.last();
                at.pieces.insert(u->acknowledgedPieces.begin(), u->acknowledgedPieces.end());
            }
        }
        return at;
    }

    int journalEntries() {
        WFTransferJournal::Options o;
        o.folder = m_state;
        WFTransferJournal journal(o);
        journal.open();
        const WFJournalEntries e = journal.load(m_account);
        return int(e.downloads.size() + e.uploads.size());
    }

    QString m_state;
    QString m_account;
};

// "bytes=S-E" of a ranged download: [S, E + 1).
std::pair<qint64, qint64> rangeOf(const wfemu::LoggedRequest &r) {
    const std::string h = r.header("Range");
    const auto dash = h.find('-');
    if (h.rfind("bytes=", 0) != 0 || dash == std::string::npos)
        return {-1, -1};
    const qint64 start = std::stoll(h.substr(6, dash - 6));
    return {start, std::stoll(h.substr(dash + 1)) + 1 - start};
}

bool inside(const std::set<std::pair<qint64, qint64>> &ranges, std::pair<qint64, qint64> r) {
    for (const auto &v : ranges)
        if (v.first <= r.first && r.first + r.second <= v.first + v.second)
            return true;
    return false;
}

TEST_F(KillTest, AFolderDownloadKilledAnywhereEndsWholeAfterTheNextStart) {
    putTree();
    std::mt19937 random(20270103);
    std::uniform_int_distribution<int> moment(0, 300);
    int landed = 0; // kills that found ranges of the big file written
    for (int round = 0; round < 3; ++round) {
        const int ms = moment(random);
        SCOPED_TRACE(ms);
        const QString down = QString::fromStdString(m_tmp.file("down" + std::to_string(round)));
        ASSERT_TRUE(QDir().mkpath(down));
        startAndKill(false, QStringLiteral("/Tree"), down, ms);
        const AtTheKill at = journalNow();
        landed += at.verified.empty() ? 0 : 1;
        // Files in their place at the kill: not fetched again.
        std::set<std::string> placed;
        for (int i = 0; i < kSmallFiles; ++i)
            if (readLocal(down + QStringLiteral("/Tree/f%1.txt").arg(i)) == smallBytes(i))
                placed.insert("/Tree/f" + std::to_string(i) + ".txt");
        m_emu->clear_log();
        ASSERT_EQ(resume(false, QStringLiteral("/Tree"), down), 0);
        for (int i = 0; i < kSmallFiles; ++i)
            EXPECT_EQ(readLocal(down + QStringLiteral("/Tree/f%1.txt").arg(i)), smallBytes(i)) << i;
        const QByteArray big = readLocal(down + QStringLiteral("/Tree/sub/big.bin"));
        EXPECT_EQ(big.size(), kBig);
        EXPECT_EQ(wfemu::content_hash(str(big)),
                  m_emu->metadata("/Tree/sub/big.bin")->content_hash);
        for (const auto &req : m_emu->log_for("/2/files/download")) {
            for (const std::string &p : placed)
                EXPECT_EQ(req.arg.find("\"" + p + "\""), std::string::npos) << p;
            if (req.has_header("Range")) {
                EXPECT_FALSE(inside(at.verified, rangeOf(req))) << req.header("Range");
            }
        }
        EXPECT_EQ(partFiles(down), 0);
        EXPECT_EQ(journalEntries(), 0);
    }
    EXPECT_GT(landed, 0);
}

TEST_F(KillTest, AFolderUploadKilledAnywhereEndsWholeAfterTheNextStart) {
    const QString src = QString::fromStdString(m_tmp.file("Up"));
    for (int i = 0; i < kSmallFiles; ++i)
        ASSERT_TRUE(writeLocal(src + QStringLiteral("/f%1.txt").arg(i), smallBytes(i)));
    ASSERT_TRUE(writeLocal(src + QStringLiteral("/sub/big.bin"), QByteArray(kBig, '\0')));
    const std::string bigHash = wfemu::content_hash(std::string(size_t(kBig), '\0'));
    std::mt19937 random(20270104);
    std::uniform_int_distribution<int> moment(0, 300);
    int landed = 0; // kills that found pieces of the big file acknowledged
    for (int round = 0; round < 3; ++round) {
        const int ms = moment(random);
        SCOPED_TRACE(ms);
        const std::string into = "/Into" + std::to_string(round);
        m_emu->put_folder(into);
        startAndKill(true, src, QString::fromStdString(into), ms);
        const AtTheKill at = journalNow();
        landed += at.pieces.empty() ? 0 : 1;
        // Files committed at the kill keep their revision: not committed again.
        std::map<std::string, std::string> committed;
        for (int i = 0; i < kSmallFiles; ++i) {
            const std::string path = into + "/Up/f" + std::to_string(i) + ".txt";
            if (const auto m = m_emu->metadata(path))
                committed[path] = m->rev;
        }
        m_emu->clear_log();
        ASSERT_EQ(resume(true, src, QString::fromStdString(into)), 0);
        for (int i = 0; i < kSmallFiles; ++i)
            EXPECT_EQ(m_emu->read_file(into + "/Up/f" + std::to_string(i) + ".txt").value_or(""),
                      str(smallBytes(i)))
                << i;
        const auto big = m_emu->metadata(into + "/Up/sub/big.bin");
        ASSERT_TRUE(big);
        EXPECT_EQ(big->content_hash, bigHash);
        for (const auto &[path, rev] : committed)
            EXPECT_EQ(m_emu->metadata(path)->rev, rev) << path;
        EXPECT_EQ(m_emu->list(into + "/Up").size(), size_t(kSmallFiles + 1)); // no second copies
        for (const auto &req : m_emu->log_for("/2/files/upload_session/append_v2")) {
            if (at.session.isEmpty() || req.arg.find(at.session.toStdString()) == std::string::npos)
                continue;
            for (const qint64 offset : at.pieces) {
                EXPECT_EQ(req.arg.find("\"offset\":" + std::to_string(offset) + "}"),
                          std::string::npos)
                    << offset;
            }
        }
        EXPECT_EQ(journalEntries(), 0);
    }
    EXPECT_GT(landed, 0);
}

// A byte of the journal changed while the program was not running: what
// its damaged line held is reported lost and its temporary file removed;
// every other entry goes on.
TEST_F(KillTest, AJournalDamagedAtARandomByteLosesOnlyThatLine) {
    putTree();
    std::mt19937 random(20270105);
    for (int round = 0; round < 3; ++round) {
        const QString down = QString::fromStdString(m_tmp.file("down" + std::to_string(round)));
        ASSERT_TRUE(QDir().mkpath(down));
        // Killed while the big file's ranges go: its entry has a temporary
        // file that must not be left behind, whichever line is lost.
        startAndKill(false, QStringLiteral("/Tree"), down, 100);
        QFile file(m_state + QStringLiteral("/transfers.journal"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // A byte inside the entries' lines, between the two summaries.
        const qsizetype first = bytes.indexOf('\n') + 1;
        const qsizetype last = bytes.lastIndexOf('\n', bytes.size() - 2);
        ASSERT_LT(first, last);
        const qsizetype at = std::uniform_int_distribution<qsizetype>(first, last - 1)(random);
        SCOPED_TRACE(at);
        bytes[at] = char(bytes[at] ^ 0x20);
        ASSERT_TRUE(file.seek(0));
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
        QByteArray out;
        ASSERT_EQ(resume(false, QStringLiteral("/Tree"), down, &out), 0);
        EXPECT_TRUE(out.contains("lost 1")) << out.toStdString();
        // Every file is whole or, the one lost, not there at all.
        int missing = 0;
        for (int i = 0; i < kSmallFiles; ++i) {
            const QString path = down + QStringLiteral("/Tree/f%1.txt").arg(i);
            missing += QFileInfo::exists(path) ? 0 : 1;
            if (QFileInfo::exists(path)) {
                EXPECT_EQ(readLocal(path), smallBytes(i)) << i;
            }
        }
        const QString big = down + QStringLiteral("/Tree/sub/big.bin");
        missing += QFileInfo::exists(big) ? 0 : 1;
        if (QFileInfo::exists(big)) {
            EXPECT_EQ(QFileInfo(big).size(), kBig);
        }
        EXPECT_LE(missing, 1);
        EXPECT_EQ(partFiles(down), 0);
        EXPECT_EQ(journalEntries(), 0);
    }
}

} // namespace
} // namespace wftest
