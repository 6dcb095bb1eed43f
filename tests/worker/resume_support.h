// Helpers of the tests of the resumable-transfer foundations: journal,
// leftover cleaner, reachability.
#pragma once

#include "worker/WFTransferJournal.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>

#include <string>

namespace wftest {

inline QString qs(const std::string &s) {
    return QString::fromStdString(s);
}

// Runs the event loop until `done` holds or five seconds have passed.
template <typename Pred> bool waitUntil(Pred done) {
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more so that a condition met in the last pass counts even if the deadline has run
    // out. The predicate therefore runs repeatedly and should have no side effects.
    return done();
}

// A download of `account` with every field set, its files under `folder`.
inline WFJournalDownload sampleDownload(const QString &account, const QString &folder, int n) {
    WFJournalDownload d;
    d.accountId = account;
    d.remotePath = QStringLiteral("/Photos/img-%1 é.jpg").arg(n);
    d.remoteId = QStringLiteral("id:a4ayc_80_OEAAAAAAAAA%1").arg(n);
    d.revision = QStringLiteral("015f9ab0c3d2e1f0000000%1").arg(n);
    // Three whole blocks of 4 MiB and a short tail: 12583913 bytes for n = 1.
    d.size = 3 * 4194304 + 1000 + n;
    d.contentHash = QString::fromLatin1(QByteArray(32, char('a' + n)).toHex());
    d.destination = folder + QStringLiteral("/img-%1 é.jpg").arg(n);
    // One digit three times after "abc" gives the six characters a temporary name needs; n = 12
    // gives abc222, the same as n = 2.
    d.temporaryFile = folder + QStringLiteral("/.wfdpart-abc%1%1%1").arg(n % 10);
    d.markVerified(0, 4194304);
    // The second block is left out, so the verified ranges are two separate ones with a gap.
    d.markVerified(2 * 4194304, 4194304);
    return d;
}

inline WFJournalUpload sampleUpload(const QString &account, bool concurrent, int n) {
    WFJournalUpload u;
    u.accountId = account;
    u.localPath = QStringLiteral("/home/user/Videos/clip-%1.mp4").arg(n);
    u.localSize = 40 * 4194304 + 17;
    u.localModifiedNs = Q_INT64_C(1767225600123456789) + n;
    u.localInode = Q_UINT64_C(18446744073709551557) - quint64(n); // beyond a double's precision
    u.localDevice = Q_UINT64_C(64768);
    u.sessionIds = {QStringLiteral("pid_upload_session:ABIKTyOkskLNCYDucC%1").arg(n)};
    u.concurrent = concurrent;
    if (concurrent) {
        // Pieces of 32 MiB: five whole ones and a tail of 17 bytes. The third is acknowledged
        // before the first and the second not at all, which a single offset could not express.
        u.pieceSize = 8 * 4194304;
        u.markPieceAcknowledged(16 * 4194304);
        u.markPieceAcknowledged(0);
    } else {
        u.acknowledgedOffset = 12 * 4194304;
    }
    u.commitPath = QStringLiteral("/Videos/clip-%1.mp4").arg(n);
    // Odd n gives an update with its revision, even n an add without one, so two neighbouring
    // samples cover both.
    u.commitMode = n % 2 ? QStringLiteral("update") : QStringLiteral("add");
    u.commitRevision = n % 2 ? QStringLiteral("a1c10ce0dd78") : QString();
    u.sessionStartedMs = Q_INT64_C(1767225600000) + n;
    return u;
}

} // namespace wftest
