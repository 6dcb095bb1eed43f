// The journal of transfers under the load the queue puts on it: progress
// recorded often (an update re-serializes one entry), a durable write at
// the points that need one (flush: the whole file, fsync'ed, renamed, the
// folder fsync'ed) and the read at start (open). The reference is the bare
// atomic write of the same bytes, so the flush's own cost shows beside the
// disk's. With writes coalesced to a few per second, the flush figure times
// about three is the journal's disk time per second while transfers run.
// Prints figures; never fails. Nothing here touches the network.
//
//   wf_bench_journal [entries]   (default 1000; WF_BENCH_SAMPLES: 3 to 5, default 3)
#include "bench/bench_support.h"
#include "worker/WFTransferJournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 kBlock = 4194304;
constexpr int kUpdates = 10000;
constexpr int kFlushes = 20;

WFJournalDownload download(const QString &folder, int n) {
    WFJournalDownload d;
    d.accountId = QStringLiteral("dbid:AAH4f99T0taONIb-OurWxbNQ6ywGRopQngc");
    d.remotePath = QStringLiteral("/Photos/2026/img-%1.jpg").arg(n);
    d.remoteId = QStringLiteral("id:a4ayc_80_OEAAAAAAAA%1").arg(n);
    d.revision = QStringLiteral("015f9ab0c3d2e1f0000%1").arg(n);
    d.size = 64 * kBlock;
    d.contentHash = QString(64, u'c');
    d.destination = folder + QStringLiteral("/img-%1.jpg").arg(n);
    d.temporaryFile = folder + QStringLiteral("/.wfdpart-%1").arg(n % 1000000, 6, 10, QChar(u'0'));
    return d;
}

// The journal's own write sequence on bytes, without the journal.
bool bareWrite(const QString &folder, const QByteArray &bytes) {
    const QByteArray fresh = QFile::encodeName(folder + QStringLiteral("/bare.new"));
    const QByteArray target = QFile::encodeName(folder + QStringLiteral("/bare"));
    const int fd = ::open(fresh.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size()) &&
              ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok && ::rename(fresh.constData(), target.constData()) == 0;
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    ok = ok && dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0)
        (void)::close(dir); // read only
    return ok;
}

double ms(const QElapsedTimer &t) {
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int entries = wfbench::int_arg(argc > 1 ? argv[1] : nullptr, 1000);
    const int samples = wfbench::sample_count(3);
    QTemporaryDir dir;
    if (!dir.isValid() || entries < 1) {
        std::fprintf(stderr, "wf_bench_journal: no scratch folder or no entries\n");
        return 1;
    }
    WFTransferJournal::Options options;
    options.folder = dir.path();
    WFTransferJournal journal(options);
    journal.open();
    for (int i = 0; i < entries; ++i)
        journal.add(download(dir.path(), i));
    journal.flush();
    const QList<WFJournalDownload> all = journal.load(download(QString(), 0).accountId).downloads;
    QFile file(journal.path());
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    std::printf("journal of %d downloads, %lld bytes\n", entries, (long long)bytes.size());

    wfbench::Samples update, flush, bare, open;
    for (int s = 0; s < samples; ++s) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kUpdates; ++i) {
            WFJournalDownload d = all[i % all.size()];
            d.markVerified(qint64(i % 64) * kBlock, kBlock);
            journal.update(d);
        }
        update.add(ms(t) * 1000.0 / kUpdates);
        for (int i = 0; i < kFlushes; ++i) {
            WFJournalDownload d = all[i % all.size()];
            d.markVerified(qint64(i % 64) * kBlock, kBlock);
            journal.update(d);
            t.restart();
            journal.flush();
            flush.add(ms(t));
            t.restart();
            bareWrite(dir.path(), bytes);
            bare.add(ms(t));
        }
        WFTransferJournal reader(options);
        t.restart();
        reader.open();
        open.add(ms(t));
    }
    wfbench::print_figure("update (one entry re-serialized)", update, "us", 2);
    wfbench::print_figure("flush (durable write of the whole journal)", flush, "ms", 2);
    wfbench::print_figure("reference: bare atomic write of the same bytes", bare, "ms", 2);
    wfbench::print_figure("open (read and check every line)", open, "ms", 2);
    return 0;
}
