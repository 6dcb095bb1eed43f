// One instance per user: the lock, the second start's call to the holder and
// the reasons it gives when it cannot make one. The holders are other
// processes (this program started with --holder), on the private session
// bus of the keyring wrapper (InstanceBus.*) or with no bus at all
// (InstanceNoBus.*).
#include "app/WFInstanceLock.h"
#include "model/WFText.h"

#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QSysInfo>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/time.h>
#include <unistd.h>

namespace {

using std::chrono::milliseconds;

QString qs(const std::string &s) {
    return QString::fromStdString(s);
}

// The holder: takes the lock ("answer": through WFInstanceLock; "bare": a
// bare QLockFile that answers nobody; "none": none, the test writes the
// lock file), says "held", writes "activated <token>" for each Activate and
// ends when its standard input closes.
int runHolder(const QString &mode, const QString &folder) {
    std::unique_ptr<WFInstanceLock> lock;
    std::unique_ptr<QLockFile> bare;
    if (mode == QLatin1StringView("answer")) {
        lock = std::make_unique<WFInstanceLock>(WFInstanceLock::Options{folder, {}, {}});
        if (lock->acquire() != WFInstanceLock::Outcome::Acquired)
            return 3;
        QObject::connect(lock.get(), &WFInstanceLock::activationRequested, lock.get(),
                         [](const QString &token) {
                             std::printf("activated %s\n", qPrintable(token));
                             (void)std::fflush(stdout); // a closed pipe ends the test anyway
                         });
    } else if (mode == QLatin1StringView("bare")) {
        bare = std::make_unique<QLockFile>(QDir(folder).filePath(QStringLiteral("instance.lock")));
        bare->setStaleLockTime(0);
        if (!bare->tryLock(0))
            return 3;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &input, [] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            QCoreApplication::quit();
    });
    std::printf("held\n");
    (void)std::fflush(stdout);
    return QCoreApplication::exec();
}

// Runs the event loop until `done` holds or ten seconds have passed.
template <typename Pred> bool waitUntil(Pred done) {
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class Holder {
public:
    Holder(const char *mode, const QString &folder) {
        m_process.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--holder"), QString::fromLatin1(mode), folder});
    }
    ~Holder() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGCONT); // in case a test stopped it
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;

    bool waitFor(const QByteArray &line) {
        return waitUntil([&] {
            m_out += m_process.readAllStandardOutput();
            return m_out.contains(line + '\n');
        });
    }
    qint64 pid() const { return m_process.processId(); }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_out;
};

class InstanceTest : public wftest::TempDirTest {
protected:
    QString folder() const { return qs(m_tmp.path()); }
    WFInstanceLock::Options options(milliseconds timeout = milliseconds(5000)) const {
        return {folder(), timeout, QStringLiteral("token-42")};
    }
    QByteArray lockBytes() const {
        QFile f(QDir(folder()).filePath(QStringLiteral("instance.lock")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

using InstanceBus = InstanceTest;
using InstanceNoBus = InstanceTest;

TEST_F(InstanceBus, TheFirstStartHoldsTheLockAndReleasesItWhenItEnds) {
    {
        WFInstanceLock lock(options());
        EXPECT_EQ(lock.acquire(), WFInstanceLock::Outcome::Acquired);
        EXPECT_TRUE(lock.held());
        EXPECT_TRUE(lockBytes().startsWith(QByteArray::number(QCoreApplication::applicationPid())));
    }
    EXPECT_TRUE(lockBytes().isEmpty()) << "the lock outlived its holder";
}

TEST_F(InstanceBus, ASecondStartBringsTheHolderForwardAndEnds) {
    Holder holder("answer", folder());
    ASSERT_TRUE(holder.waitFor("held"));
    WFInstanceLock second(options());
    EXPECT_EQ(second.acquire(), WFInstanceLock::Outcome::Activated);
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(second.message().isEmpty());
    EXPECT_TRUE(holder.waitFor("activated token-42"));
}

// A home folder on a file system without working advisory locks: the lock
// file alone says who holds it, and however old it is, a live holder keeps
// it (QLockFile's default takes a lock older than 30 seconds).
TEST_F(InstanceBus, ALiveHoldersOldLockIsNotTakenOver) {
    Holder holder("none", folder());
    ASSERT_TRUE(holder.waitFor("held"));
    const QString path = QDir(folder()).filePath(QStringLiteral("instance.lock"));
    const QByteArray bytes =
        QByteArray::number(holder.pid()) + '\n' +
        QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n' +
        QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' +
        QSysInfo::bootUniqueId() + '\n';
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
    struct timeval hourAgo[2];
    gettimeofday(&hourAgo[0], nullptr);
    hourAgo[0].tv_sec -= 3600;
    hourAgo[1] = hourAgo[0];
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), hourAgo), 0);
    WFInstanceLock second(options(milliseconds(300)));
    EXPECT_EQ(second.acquire(), WFInstanceLock::Outcome::Refused);
    EXPECT_TRUE(second.message().contains(QString::number(holder.pid())));
    EXPECT_EQ(lockBytes(), bytes);
}

TEST_F(InstanceBus, AHolderThatDoesNotAnswerIsNamedWithTheReason) {
    const struct {
        const char *mode;
        bool stop; // the holder is stopped (SIGSTOP) with its name on the bus
    } cases[] = {{"bare", false}, {"answer", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        Holder holder(c.mode, folder());
        ASSERT_TRUE(holder.waitFor("held"));
        if (c.stop) {
            ASSERT_EQ(::kill(pid_t(holder.pid()), SIGSTOP), 0);
        }
        WFInstanceLock second(options(milliseconds(600)));
        EXPECT_EQ(second.acquire(), WFInstanceLock::Outcome::Refused);
        EXPECT_EQ(second.message(),
                  QStringLiteral("Wrenfold is already running (process %1), but its window could "
                                 "not be brought forward: it did not answer.")
                      .arg(holder.pid()));
        EXPECT_FALSE(second.held());
    }
}

TEST_F(InstanceBus, TheLockOfAHolderThatDiedIsTakenOver) {
    {
        Holder holder("bare", folder());
        ASSERT_TRUE(holder.waitFor("held"));
        holder.process().kill(); // no chance to remove its lock
        ASSERT_TRUE(holder.process().waitForFinished(10000));
    }
    ASSERT_FALSE(lockBytes().isEmpty());
    WFInstanceLock lock(options());
    EXPECT_EQ(lock.acquire(), WFInstanceLock::Outcome::Acquired);
    EXPECT_TRUE(lockBytes().startsWith(QByteArray::number(QCoreApplication::applicationPid())));
}

// A home folder shared with another computer: its holder can be neither
// asked nor checked for life, and its lock stays.
TEST_F(InstanceBus, ALockHeldOnAnotherComputerIsLeftAndSaidSo) {
    const QByteArray foreign = "4242\nwrenfold\nother-computer.invalid\n"
                               "0123456789abcdef0123456789abcdef\nboot\n";
    QFile f(QDir(folder()).filePath(QStringLiteral("instance.lock")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(foreign), foreign.size());
    f.close();
    ASSERT_NE(QSysInfo::machineHostName(), QStringLiteral("other-computer.invalid"));
    WFInstanceLock lock(options());
    EXPECT_EQ(lock.acquire(), WFInstanceLock::Outcome::Refused);
    EXPECT_EQ(lock.message(),
              QStringLiteral("Wrenfold is already running for this user on the computer "
                             "“other-computer.invalid” (process 4242). Only one may run at a "
                             "time; quit that one first."));
    EXPECT_EQ(lockBytes(), foreign);
}

TEST_F(InstanceBus, AnUnusableStateFolderIsSaidSo) {
    WFInstanceLock none({QString(), milliseconds(100), QString()});
    EXPECT_EQ(none.acquire(), WFInstanceLock::Outcome::Refused);
    EXPECT_TRUE(none.message().contains(QStringLiteral("$XDG_STATE_HOME/Wrenfold")));
    const QString file = qs(m_tmp.write("a-file", "x"));
    WFInstanceLock notAFolder({file, milliseconds(100), QString()});
    EXPECT_EQ(notAFolder.acquire(), WFInstanceLock::Outcome::Refused);
    EXPECT_EQ(notAFolder.message(),
              QStringLiteral("Wrenfold cannot write its lock file in “%1”, so it cannot make "
                             "sure that it runs only once.")
                  .arg(file));
}

// Two locks in one process conflict as two processes do (QLockFile is per
// file); without a bus the second cannot ask the first.
TEST_F(InstanceNoBus, ASecondStartWithoutABusSaysSo) {
    WFInstanceLock first(options());
    ASSERT_EQ(first.acquire(), WFInstanceLock::Outcome::Acquired) << "runs without a bus";
    WFInstanceLock second(options(milliseconds(300)));
    EXPECT_EQ(second.acquire(), WFInstanceLock::Outcome::Refused);
    EXPECT_EQ(second.message(),
              QStringLiteral("Wrenfold is already running (process %1), but its window could not "
                             "be brought forward: there is no session bus to ask it through.")
                  .arg(QCoreApplication::applicationPid()));
    EXPECT_TRUE(first.held());
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--holder") == 0)
        return runHolder(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    ::testing::InitGoogleTest(&argc, argv);
    WFInstallStringTable(QLocale(QLocale::English));
    return RUN_ALL_TESTS();
}
