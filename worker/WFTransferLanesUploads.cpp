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
        if (rc == DBX_OK) {
            s.pieces.done[i] = 1;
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
    }
    return rc;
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

// A larger file in pieces of a concurrent session.
dbx_code sendPieces(dbx_ctx *ctx, const dbx_upload_local &file, WFLaneReporter &reporter,
                    WFLaneCrew &crew, WFUploadSession *out, dbx_resp *resp) {
    Sending s;
    s.file = &file;
    s.reporter = &reporter;
    planPieces(s.pieces, qint64(file.size));
    dbx_code rc = withRetries(ctx, reporter, resp,
                              [&] { return dbx_concurrent_start(ctx, s.session, resp); });
    if (rc != DBX_OK)
        return rc;
    // Above the threshold the pieces go on several lanes; below, one after
    // another on this one.
    const int cap =
        file.size > DBX_PARTS_THRESHOLD ? std::min(crew.requestsAtOnce(), DBX_PARTS_MAX) : 1;
    const int body = int(s.pieces.ranges.size()) - 1;
    crew.fanOut(body, cap, [&s](dbx_ctx *c, int i) { sendPiece(c, s, size_t(i)); });
    // The closing piece only once the service has accepted every other one.
    if (!s.stopping())
        sendPiece(ctx, s, size_t(body));
    if (reporter.cancelled())
        return DBX_ERR_CANCELLED;
    if (s.failed) {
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
    if (sessionHolds(job.session, file)) {
        session = job.session;
    } else {
        session.size = qint64(file.size);
        session.modified = qint64(file.mtime);
        rc = checkFree(ctx, job, file, &result.existing, &r.resp);
        if (rc == DBX_OK)
            rc = file.size <= DBX_UPLOAD_CHUNK
                     ? sendWhole(ctx, file, reporter, &session, &r.resp)
                     : sendPieces(ctx, file, reporter, crew, &session, &r.resp);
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
