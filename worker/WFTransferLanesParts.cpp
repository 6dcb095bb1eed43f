// Big downloads in parts: the file's ranges fetched on several lanes at once,
// each written in place into the hidden temporary file and hashed per 4 MiB
// block, a range that fails fetched again alone, and the whole verified by
// the joined hash and placed as a download in one request is. The pieces'
// bookkeeping (WFLanePieces) is shared with big uploads.
#include "worker/WFLanesImpl.h"

#include "client/dbx.h"
#include "client/dbx_list.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace {

// The longest range one request fetches: a range that fails is fetched
// again from its start, so no more than this is lost to a broken connection.
constexpr double kLongestRange = 64.0 * 1048576.0;

// What the steps of one download share.
struct PartRun : WFLaneSteps {
    QByteArray remote;
    QByteArray rev;
    dbx_known_file known{};
    int fd = -1;
    QByteArray apiResult; // the file's metadata from an answer, to verify against (lock held)
};

// Fetches range i, sending it again after failures that may pass.
void fetchRange(dbx_ctx *ctx, PartRun &run, size_t i) {
    dbx_part_tries tries{};
    WFLaneSteps::Step step{&run, i};
    for (;;) {
        if (run.stopping())
            return;
        run.pieces.moved[i].store(0);
        dbx_resp_guard r;
        const dbx_code rc = dbx_download_part(
            ctx, run.remote.constData(), &run.known, &run.pieces.ranges[i], run.fd,
            run.pieces.digestsOf(i), run.pieces.blocksOf(i), WFLaneSteps::progress, &step, &r.resp);
        if (rc == DBX_OK) {
            run.pieces.done[i] = 1;
            {
                std::lock_guard<std::mutex> guard(run.lock);
                if (run.apiResult.isEmpty() && r.resp.api_result)
                    run.apiResult = r.resp.api_result;
            }
            const dbx_part &range = run.pieces.ranges[i];
            WFLaneNote done;
            done.kind = WFLaneNote::Kind::RangeDone;
            done.offset = qint64(range.offset);
            done.length = qint64(range.length);
            run.reporter->note(done, false);
            return;
        }
        if (run.reporter->cancelled())
            return;
        if (dbx_part_again(ctx, rc, &r.resp, run.pieces.moved[i].load() > 0, &tries) > 0)
            continue;
        run.fail(rc, r.resp);
        return;
    }
}

// The outcome once every range has ended.
WFDownloadResult settle(const WFLaneJob &job, PartRun &run, dbx_part_file *file, char *path) {
    dbx_resp_guard r;
    dbx_meta meta{};
    int rc;
    if (run.reporter->cancelled()) {
        rc = DBX_ERR_CANCELLED;
    } else if (run.failed) {
        rc = run.code;
        std::snprintf(r.resp.message, sizeof r.resp.message, "%s", run.message);
        // The metadata of a refused answer tells a file changed since it was
        // listed.
        if (!run.failedResult.isEmpty())
            (void)dbx_meta_parse(run.failedResult.constData(), &meta);
    } else if (!run.pieces.complete()) {
        rc = DBX_ERR_INTERNAL;
    } else {
        const QByteArray computed = run.pieces.contentHash();
        rc =
            dbx_part_file_place(file, run.apiResult.isEmpty() ? nullptr : run.apiResult.constData(),
                                computed.constData(), path, &meta, &r.resp);
    }
    return WFLaneDownloadResult(job, rc, path, meta, &r.resp);
}

// Whether [offset, offset + length) lies inside one of the ranges.
bool covered(const std::vector<std::pair<qint64, qint64>> &ranges, qint64 offset, qint64 length) {
    return std::any_of(ranges.begin(), ranges.end(), [&](const auto &r) {
        return r.first <= offset && offset + length <= r.first + r.second;
    });
}

// The temporary file an earlier run left, opened again; or a new one (the
// old one is gone, or was never made).
dbx_code openPartFile(const WFLaneJob &job, PartRun &run, int dir, const QByteArray &dest,
                      const QByteArray &folder, char *path, dbx_part_file **file, bool *reused,
                      dbx_resp *resp) {
    const char *local = dir < 0 ? dest.constData() : nullptr;
    *reused = false;
    if (!job.resume.temporaryFile.isEmpty()) {
        const QByteArray name = QFile::encodeName(job.resume.temporaryFile.section(u'/', -1));
        const dbx_code rc =
            dbx_part_file_resume(run.remote.constData(), &run.known, local, dir, folder.constData(),
                                 job.conflict, name.constData(), path, file, resp);
        // Only a file in the folder the download goes to is ours to go on with.
        if (rc == DBX_OK &&
            QFileInfo(QFile::decodeName(path)).absolutePath() + u'/' + QFile::decodeName(name) ==
                job.resume.temporaryFile) {
            *reused = true;
            return rc;
        }
        dbx_part_file_keep(*file); // not the one the journal names: left as it is
        dbx_part_file_free(*file);
        *file = nullptr;
        dbx_resp_free(resp);
        if (rc != DBX_OK && rc != DBX_ERR_FILE_IO)
            return rc;
    }
    return dbx_part_file_open(run.remote.constData(), &run.known, local, dir, folder.constData(),
                              job.conflict, path, file, resp);
}

// The ranges an earlier run wrote and hashed are hashed again from the file
// instead of fetched; one whose bytes cannot be read is fetched.
void takeVerified(const WFLaneJob &job, PartRun &run) {
    for (size_t i = 0; i < run.pieces.ranges.size(); ++i) {
        const dbx_part &range = run.pieces.ranges[i];
        if (!covered(job.resume.verified, qint64(range.offset), qint64(range.length)))
            continue;
        if (dbx_part_digests(run.fd, &range, run.pieces.digestsOf(i), run.pieces.blocksOf(i)) != 0)
            continue;
        run.pieces.done[i] = 1;
        run.pieces.moved[i].store(qint64(range.length));
    }
}

} // namespace

bool WFLaneSteps::stopping() {
    if (reporter->cancelled())
        return true;
    std::lock_guard<std::mutex> guard(lock);
    return failed;
}

void WFLaneSteps::fail(int rc, const dbx_resp &resp) {
    std::lock_guard<std::mutex> guard(lock);
    if (failed)
        return;
    failed = true;
    sessionGone = dbx_resp_error_is(&resp, "not_found") != 0;
    code = rc;
    std::snprintf(message, sizeof message, "%s", resp.message);
    if (resp.api_result)
        failedResult = resp.api_result;
}

int WFLaneSteps::progress(void *user, double done, double) {
    const auto *s = static_cast<const Step *>(user);
    WFLaneSteps &steps = *s->steps;
    steps.pieces.moved[s->index].store(qint64(done));
    steps.reporter->progress(steps.pieces.movedTotal(), steps.pieces.size);
    return steps.reporter->cancelled() ? 1 : 0;
}

void WFLanePieces::split(const dbx_part *plan, int count, double most, qint64 fileSize) {
    size = fileSize;
    ranges.clear();
    for (int p = 0; p < count; ++p) {
        const double end = plan[p].offset + plan[p].length;
        for (double at = plan[p].offset; at < end;) {
            const double length = std::min(most, end - at);
            ranges.push_back(dbx_part{at, length});
            at += length;
        }
    }
    digests.assign(dbx_part_blocks(double(fileSize)) * DBX_DIGEST_SIZE, 0);
    moved = std::vector<std::atomic<qint64>>(ranges.size());
    done.assign(ranges.size(), 0);
}

unsigned char *WFLanePieces::digestsOf(size_t i) {
    const size_t first = size_t(std::llround(ranges[i].offset / DBX_PART_BLOCK));
    return blocksOf(i) > 0 ? digests.data() + first * DBX_DIGEST_SIZE : nullptr;
}

size_t WFLanePieces::blocksOf(size_t i) const {
    return dbx_part_blocks(ranges[i].length);
}

qint64 WFLanePieces::movedTotal() const {
    qint64 total = 0;
    for (const auto &m : moved)
        total += m.load();
    return total;
}

bool WFLanePieces::complete() const {
    return std::all_of(done.begin(), done.end(), [](char d) { return d != 0; });
}

QByteArray WFLanePieces::contentHash() const {
    char hex[DBX_HASH_HEX_SIZE];
    if (dbx_hash_join(digests.data(), digests.size() / DBX_DIGEST_SIZE, hex) != 0)
        return QByteArray();
    return QByteArray(hex);
}

std::optional<WFDownloadResult> WFDownloadInParts(const WFLaneJob &job, int dir,
                                                  const QString &shown, WFLaneReporter &reporter,
                                                  WFLaneCrew &crew) {
    if (job.size < 0 || job.rev.isEmpty())
        return std::nullopt; // without its size nothing can be planned
    dbx_part plan[DBX_PARTS_MAX];
    const int parts =
        dbx_parts_plan(double(job.size), std::min(crew.requestsAtOnce(), DBX_PARTS_MAX), plan);
    if (parts == 0)
        return std::nullopt;
    PartRun run;
    run.remote = job.src.toUtf8();
    run.rev = job.rev.toUtf8();
    run.known = dbx_known_file{double(job.size), run.rev.constData(), nullptr};
    run.reporter = &reporter;
    run.pieces.split(plan, parts, kLongestRange, job.size);

    char path[DBX_LOCAL_PATH_SIZE] = "";
    dbx_part_file *file = nullptr;
    dbx_resp_guard r;
    const QByteArray dest = QFile::encodeName(dir < 0 ? job.dst : QString());
    const QByteArray folder = QFile::encodeName(shown);
    bool reused = false;
    const dbx_code rc = openPartFile(job, run, dir, dest, folder, path, &file, &reused, &r.resp);
    if (rc != DBX_OK)
        return WFLaneDownloadResult(job, rc, path, dbx_meta{}, &r.resp);
    run.fd = dbx_part_file_fd(file);
    WFLaneNote made;
    made.kind = WFLaneNote::Kind::TemporaryFile;
    made.text = QFileInfo(QFile::decodeName(path)).absolutePath() + u'/' +
                QFile::decodeName(dbx_part_file_name(file));
    reporter.note(made, false);
    if (reused)
        takeVerified(job, run);
    std::vector<int> missing;
    for (size_t i = 0; i < run.pieces.ranges.size(); ++i)
        if (!run.pieces.done[i])
            missing.push_back(int(i));
    if (reused)
        reporter.progress(run.pieces.movedTotal(), run.pieces.size);
    crew.fanOut(int(missing.size()), parts, [&run, &missing](dbx_ctx *c, int i) {
        fetchRange(c, run, size_t(missing[size_t(i)]));
    });
    WFDownloadResult result = settle(job, run, file, path);
    // The temporary file goes unless it took its name, or the job pauses.
    if (result.failure && result.failure->cancelled() && reporter.keeping())
        dbx_part_file_keep(file);
    dbx_part_file_free(file);
    return result;
}
