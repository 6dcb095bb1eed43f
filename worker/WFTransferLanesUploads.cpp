// Uploads: the content goes up without taking the account's write lock, and
// the commit waits for a batch (WFTransferLanesCommit.cpp). A small file goes
// whole in one upload session started closed; a larger one as pieces of
// whole 4 MiB blocks of a concurrent session, one after another or, above
// the parts threshold, on several lanes at once, with the closing piece (the
// short tail, perhaps empty) last. A piece that fails is sent again alone.
#include "worker/WFLanesImpl.h"

#include "client/dbx.h"
#include "client/dbx_batch.h"
#include "client/dbx_list.h"
#include "model/WFText.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One request of a concurrent session carries at most this much: the
// service takes up to 150 MiB per call, and a piece that fails is sent again
// whole.
constexpr double kLongestPiece = DBX_UPLOAD_CHUNK;

struct Sending : WFLaneSteps {
    const dbx_upload_local *file = nullptr;
    char session[DBX_SESSION_ID_SIZE] = "";
};

// Piece i of the session, sent again after failures that may pass (the
// service takes a piece sent twice once). The last piece closes the session.
void sendPiece(dbx_ctx *ctx, Sending &s, size_t i) {
    const bool closing = i + 1 == s.pieces.ranges.size();
    dbx_part_tries tries{};
    WFLaneSteps::Step step{&s, i};
    for (;;) {
        if (s.stopping())
            return;
        s.pieces.moved[i].store(0);
        dbx_resp_guard r;
        const dbx_code rc = dbx_concurrent_append(
            ctx, s.session, s.file->fd, &s.pieces.ranges[i], closing ? 1 : 0, s.pieces.digestsOf(i),
            s.pieces.blocksOf(i), WFLaneSteps::progress, &step, &r.resp);
        // A closing piece sent again after a crash finds the session closed
        // by its first sending: it went through then.
        const bool closedBefore =
            closing && rc != DBX_OK && dbx_resp_error_is(&r.resp, "closed") &&
            dbx_part_digests(s.file->fd, &s.pieces.ranges[i], s.pieces.digestsOf(i),
                             s.pieces.blocksOf(i)) == 0;
        if (rc == DBX_OK || closedBefore) {
            s.pieces.done[i] = 1;
            WFLaneNote acked;
            acked.kind = WFLaneNote::Kind::PieceDone;
            acked.offset = qint64(s.pieces.ranges[i].offset);
            s.reporter->note(acked, false);
            return;
        }
        if (s.reporter->cancelled())
            return;
        if (dbx_part_again(ctx, rc, &r.resp, s.pieces.moved[i].load() > 0, &tries) > 0)
            continue;
        s.fail(rc, r.resp);
        return;
    }
}

// A request of the owner's lane sent again after failures that may pass.
template <class Send>
dbx_code withRetries(dbx_ctx *ctx, WFLaneReporter &reporter, dbx_resp *resp, Send send) {
    dbx_part_tries tries{};
    for (;;) {
        dbx_resp_free(resp);
        const dbx_code rc = send();
        if (rc == DBX_OK || reporter.cancelled() || dbx_part_again(ctx, rc, resp, 0, &tries) <= 0)
            return reporter.cancelled() && rc != DBX_OK ? DBX_ERR_CANCELLED : rc;
    }
}

// The small file whole, in one session started closed.
dbx_code sendWhole(dbx_ctx *ctx, const dbx_upload_local &file, WFLaneReporter &reporter,
                   WFUploadSession *out, dbx_resp *resp) {
    char session[DBX_SESSION_ID_SIZE] = "";
    char computed[DBX_HASH_HEX_SIZE] = "";
    const dbx_code rc = withRetries(ctx, reporter, resp, [&] {
        return dbx_batch_send(ctx, file.fd, file.size, session, computed, WFLaneProgress, &reporter,
                              resp);
    });
    if (rc == DBX_OK) {
        out->id = QString::fromUtf8(session);
        out->contentHash = QString::fromLatin1(computed);
        WFLaneNote sent;
        sent.kind = WFLaneNote::Kind::ContentSent;
        sent.text = out->id;
        reporter.note(sent, false);
    }
    return rc;
}

// The service keeps an upload session for a week; an older one is not asked
// about (a lookup settles it).
constexpr qint64 kSessionLifeMs = qint64(7) * 24 * 3600 * 1000;

bool sessionFresh(const WFLaneResume &resume) {
    return !resume.session.isEmpty() &&
           QDateTime::currentMSecsSinceEpoch() - resume.sessionStartedMs < kSessionLifeMs;
}

// The content hash of the whole local file, read from the disk; empty when
// it cannot be read.
QString fileHash(const dbx_upload_local &file) {
    const dbx_part whole{0, file.size};
    const size_t blocks = dbx_part_blocks(file.size);
    std::vector<unsigned char> digests(blocks * DBX_DIGEST_SIZE);
    char hex[DBX_HASH_HEX_SIZE] = "";
    if (dbx_part_digests(file.fd, &whole, digests.data(), blocks) != 0 ||
        dbx_hash_join(digests.data(), blocks, hex) != 0)
        return QString();
    return QString::fromLatin1(hex);
}

// A lookup of the path: the file there already holds this content (a commit
// whose answer was lost to a crash). Then *result holds it.
bool alreadyThere(dbx_ctx *ctx, const dbx_upload_local &file, WFUploadResult *result) {
    dbx_meta there{};
    dbx_resp_guard r;
    if (dbx_get_metadata(ctx, file.remote, &there, &r.resp) != DBX_OK ||
        there.tag != DBX_TAG_FILE || there.size != file.size)
        return false;
    const QString hash = fileHash(file);
    if (hash.isEmpty() || hash != QLatin1String(there.content_hash))
        return false;
    result->entry = WFLaneEntryOf(there);
    result->contentHash = hash;
    return true;
}

// Whole blocks in pieces of at most kLongestPiece, then the tail that closes
// the session (perhaps empty).
void planPieces(WFLanePieces &pieces, qint64 size) {
    const double whole = std::floor(double(size) / DBX_PART_BLOCK) * DBX_PART_BLOCK;
    const dbx_part blocks{0, whole};
    pieces.split(&blocks, whole > 0 ? 1 : 0, kLongestPiece, size);
    pieces.ranges.push_back(dbx_part{whole, double(size) - whole});
    pieces.moved = std::vector<std::atomic<qint64>>(pieces.ranges.size());
    pieces.done.assign(pieces.ranges.size(), 0);
}

// The pieces an earlier run had acknowledged in the session: hashed again
// from the file instead of sent.
void takeAcknowledged(Sending &s, const WFLaneResume &resume) {
    for (size_t i = 0; i < s.pieces.ranges.size(); ++i) {
        const dbx_part &range = s.pieces.ranges[i];
        if (std::find(resume.pieces.begin(), resume.pieces.end(), qint64(range.offset)) ==
                resume.pieces.end() ||
            dbx_part_digests(s.file->fd, &range, s.pieces.digestsOf(i), s.pieces.blocksOf(i)) != 0)
            continue;
        s.pieces.done[i] = 1;
        s.pieces.moved[i].store(qint64(range.length));
    }
}

// A larger file in pieces of a concurrent session: the one `resume` names
// (its acknowledged pieces are not sent again), else a new one. *gone tells
// that the resumed session was not known any more.
dbx_code sendPieces(dbx_ctx *ctx, const dbx_upload_local &file, WFLaneReporter &reporter,
                    WFLaneCrew &crew, const WFLaneResume *resume, WFUploadSession *out, bool *gone,
                    dbx_resp *resp) {
    Sending s;
    s.file = &file;
    s.reporter = &reporter;
    planPieces(s.pieces, qint64(file.size));
    *gone = false;
    if (resume) {
        snprintf(s.session, sizeof s.session, "%s", resume->session.toUtf8().constData());
        takeAcknowledged(s, *resume);
        reporter.progress(s.pieces.movedTotal(), s.pieces.size);
    } else {
        dbx_code rc = withRetries(ctx, reporter, resp,
                                  [&] { return dbx_concurrent_start(ctx, s.session, resp); });
        if (rc != DBX_OK)
            return rc;
        // Before the first byte goes, the journal knows the session.
        WFLaneNote started;
        started.kind = WFLaneNote::Kind::Session;
        started.text = QString::fromUtf8(s.session);
        started.length = qint64(kLongestPiece);
        reporter.note(started, true);
    }
    // Above the threshold the pieces go on several lanes; below, one after
    // another on this one.
    const int cap =
        file.size > DBX_PARTS_THRESHOLD ? std::min(crew.requestsAtOnce(), DBX_PARTS_MAX) : 1;
    const int body = int(s.pieces.ranges.size()) - 1;
    std::vector<int> missing;
    for (int i = 0; i < body; ++i)
        if (!s.pieces.done[size_t(i)])
            missing.push_back(i);
    crew.fanOut(int(missing.size()), cap,
                [&s, &missing](dbx_ctx *c, int i) { sendPiece(c, s, size_t(missing[size_t(i)])); });
    // The closing piece only once the service has accepted every other one.
    if (!s.stopping() && !s.pieces.done[size_t(body)])
        sendPiece(ctx, s, size_t(body));
    if (reporter.cancelled())
        return DBX_ERR_CANCELLED;
    if (s.failed) {
        *gone = resume && s.sessionGone;
        std::snprintf(resp->message, sizeof resp->message, "%s", s.message);
        return dbx_code(s.code);
    }
    const QByteArray computed = s.pieces.contentHash();
    if (computed.isEmpty() || !s.pieces.complete())
        return DBX_ERR_HASH_MISMATCH;
    out->id = QString::fromUtf8(s.session);
    out->contentHash = QString::fromLatin1(computed);
    return DBX_OK;
}

// Under "fail when taken" a file sent in pieces is not sent to a name that is
// taken: one lookup first, as a single upload's session checks before it
// starts.
// What is in the way goes into *existing, for the question.
dbx_code checkFree(dbx_ctx *ctx, const WFLaneJob &job, const dbx_upload_local &file,
                   std::optional<WFEntry> *existing, dbx_resp *resp) {
    if (job.conflict != DBX_CONFLICT_FAIL || file.size <= DBX_UPLOAD_CHUNK)
        return DBX_OK;
    dbx_meta there{};
    const dbx_code rc = dbx_get_metadata(ctx, file.remote, &there, resp);
    if (rc == DBX_OK) {
        *existing = WFLaneEntryOf(there);
        return DBX_ERR_EXISTS;
    }
    return dbx_is_not_found(resp) ? DBX_OK : rc;
}

// The content a job of the same file left at the service, when the file is
// still as it was then.
bool sessionHolds(const WFUploadSession &session, const dbx_upload_local &file) {
    return session.valid() && double(session.size) == file.size &&
           session.modified == qint64(file.mtime);
}

} // namespace

std::optional<WFLaneResult> WFUploadToBatch(dbx_ctx *ctx, const WFLaneJob &job,
                                            WFLaneReporter &reporter, WFLaneCrew &crew) {
    WFUploadResult result;
    const QByteArray local = QFile::encodeName(job.src);
    struct stat sb;
    if (::stat(local.constData(), &sb) == 0 && S_ISDIR(sb.st_mode)) {
        result.failure = WFFailure{DBX_ERR_FILE_IO, WFText("transfer.nofolder")};
        return result;
    }
    dbx_upload_local file;
    dbx_resp_guard r;
    dbx_code rc = dbx_upload_open(local.constData(), job.dst.toUtf8().constData(), &file, &r.resp);
    if (rc != DBX_OK) {
        result.failure = WFFailure::of(rc, &r.resp);
        return result;
    }
    const QString remote = QString::fromUtf8(file.remote);
    WFUploadSession session;
    const WFLaneResume &resume = job.resume;
    if (sessionHolds(job.session, file)) {
        session = job.session;
    } else if (const QString hash =
                   !resume.concurrent && sessionFresh(resume) && file.size <= DBX_UPLOAD_CHUNK
                       ? fileHash(file)
                       : QString();
               !hash.isEmpty()) {
        // A small file whole in a closed session: committed as it is (the
        // batch settles a session the service lost by a lookup).
        session.id = resume.session;
        session.size = qint64(file.size);
        session.modified = qint64(file.mtime);
        session.contentHash = hash;
    } else if ((resume.settle || (!resume.session.isEmpty() && !sessionFresh(resume))) &&
               alreadyThere(ctx, file, &result)) {
        (void)::close(file.fd); // read only
        return result;
    } else {
        session.size = qint64(file.size);
        session.modified = qint64(file.mtime);
        // A session resumed was checked when it started; the name may hold
        // a commit of its own that went through just before a crash.
        const bool again = resume.concurrent && sessionFresh(resume);
        rc = again ? DBX_OK : checkFree(ctx, job, file, &result.existing, &r.resp);
        if (rc == DBX_OK && file.size <= DBX_UPLOAD_CHUNK) {
            rc = sendWhole(ctx, file, reporter, &session, &r.resp);
        } else if (rc == DBX_OK) {
            bool gone = false;
            rc = sendPieces(ctx, file, reporter, crew, again ? &resume : nullptr, &session, &gone,
                            &r.resp);
            // A session the service no longer knows: a finish may have gone
            // through just before the crash; else the file goes again.
            if (gone && alreadyThere(ctx, file, &result)) {
                (void)::close(file.fd); // read only
                return result;
            }
            if (gone) {
                WFLaneNote lost;
                lost.kind = WFLaneNote::Kind::SessionGone;
                reporter.note(lost, false);
                rc = sendPieces(ctx, file, reporter, crew, nullptr, &session, &gone, &r.resp);
            }
        }
        // A file changed while it was sent fails, as a single upload's
        // session does: what is committed is what the file holds.
        if (rc == DBX_OK)
            rc = dbx_upload_unchanged(&file, &r.resp);
    }
    (void)::close(file.fd); // read only
    if (rc != DBX_OK) {
        result.failure = WFFailure::of(rc, &r.resp);
        return result;
    }
    crew.commitLater(session, remote, job.conflict);
    return std::nullopt;
}
