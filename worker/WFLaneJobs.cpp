// The lanes' job bodies: download, upload, make a folder, list a tree. Each
// runs on its lane's thread with the lane's context and returns its result;
// the pool posts it.
#include "worker/WFLanesImpl.h"
#include "worker/WFLeftoverCleaner.h"
#include "worker/WFWorkerImpl.h"

#include "client/dbx.h"
#include "client/dbx_list.h"
#include "client/dbx_ops.h"
#include "client/dbx_parts.h"
#include "client/dbx_transfer.h"
#include "model/WFText.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FreeDeleter {
    void operator()(char *p) const { std::free(p); }
};
using CString = std::unique_ptr<char, FreeDeleter>;

// The local item at path as an entry (name, size, modified time), for the
// question about a name that is taken; an empty entry when it is gone.
WFEntry localEntry(const QByteArray &path) {
    struct stat sb;
    if (::lstat(path.constData(), &sb) != 0)
        return WFEntry();
    char when[32] = "";
    struct tm tm;
    const time_t mtime = sb.st_mtime;
    if (gmtime_r(&mtime, &tm))
        std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
    const QByteArray name = QFile::decodeName(path).section(u'/', -1).toUtf8();
    const QByteArray display = QFile::decodeName(path).toUtf8();
    WFEntryRecord record;
    record.folder = S_ISDIR(sb.st_mode);
    record.name = name.constData();
    record.pathDisplay = display.constData();
    record.serverModified = when[0] ? when : nullptr;
    record.size = S_ISREG(sb.st_mode) ? double(sb.st_size) : 0;
    return WFEntry::fromRecord(record);
}

// The user text for a folder of a tree download that could not be opened.
QString folderProblem(int err) {
    return err == ENOTDIR ? WFText("transfer.localinway") : WFText("transfer.nolocalfolder");
}

} // namespace

WFDownloadResult WFLaneDownloadResult(const WFLaneJob &job, int rc, const char *localPath,
                                      const dbx_meta &meta, const dbx_resp *resp) {
    WFDownloadResult result;
    const QByteArray local(localPath);
    const QByteArray rev = job.rev.toUtf8();
    const bool knows = job.size >= 0 && !rev.isEmpty();
    if (rc != DBX_OK)
        result.failure = WFFailure::of(rc, resp);
    if (!local.isEmpty())
        result.localPath = QFile::decodeName(local);
    if (rc == DBX_OK) {
        result.size = qint64(meta.size);
        result.rev = QString::fromUtf8(meta.rev);
        result.contentHash = QString::fromLatin1(meta.content_hash);
    }
    result.changed = rc == DBX_ERR_CONFLICT && knows && meta.rev[0] && rev != meta.rev;
    if (rc == DBX_ERR_EXISTS && !local.isEmpty())
        result.existing = localEntry(local);
    return result;
}

namespace {

// A download of an earlier run that may have taken its final name just
// before a crash (the journal had not yet heard): the file at its place
// with the service's size and content hash is that download, done.
std::optional<WFDownloadResult> alreadyPlaced(dbx_ctx *ctx, const WFLaneJob &job) {
    const QString local = job.dst + u'/' + job.src.section(u'/', -1);
    const int fd = ::open(QFile::encodeName(local).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    dbx_meta meta{};
    dbx_resp_guard r;
    bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && qint64(st.st_size) == job.size &&
                dbx_get_metadata(ctx, job.src.toUtf8().constData(), &meta, &r.resp) == DBX_OK &&
                meta.tag == DBX_TAG_FILE && QString::fromUtf8(meta.rev) == job.rev;
    if (same) {
        const dbx_part whole{0, double(st.st_size)};
        const size_t blocks = dbx_part_blocks(whole.length);
        std::vector<unsigned char> digests(blocks * DBX_DIGEST_SIZE);
        char hex[DBX_HASH_HEX_SIZE] = "";
        same = dbx_part_digests(fd, &whole, digests.data(), blocks) == 0 &&
               dbx_hash_join(digests.data(), blocks, hex) == 0 &&
               std::strcmp(hex, meta.content_hash) == 0;
    }
    (void)::close(fd); // read only
    if (!same)
        return std::nullopt;
    WFDownloadResult result;
    result.localPath = local;
    result.size = job.size;
    result.rev = job.rev;
    result.contentHash = QString::fromLatin1(meta.content_hash);
    return result;
}

WFDownloadResult download(dbx_ctx *ctx, const WFLaneJob &job, WFLaneReporter &reporter,
                          WFLaneCrew &crew) {
    if (job.resume.settle && !job.tree && job.size >= 0)
        if (auto placed = alreadyPlaced(ctx, job))
            return *placed;
    char finalPath[DBX_LOCAL_PATH_SIZE] = "";
    dbx_meta meta{};
    dbx_resp_guard r;
    // The table's entry spares the lookup: one request for a small file.
    const QByteArray rev = job.rev.toUtf8();
    const dbx_known_file known{double(job.size), rev.constData(), nullptr};
    const bool knows = job.size >= 0 && !rev.isEmpty();
    const QByteArray remote = job.src.toUtf8();
    int rc;
    if (job.tree) {
        // Every folder below the chosen one is opened without following a
        // link, and the file is made and named relative to the last: a link
        // planted or swapped in on the way cannot lead it elsewhere.
        int dir = -1;
        const int err =
            dbx_local_folder_open(QFile::encodeName(job.dst).constData(),
                                  QFile::encodeName(job.treeFolder).constData(), 1, &dir);
        if (err != 0) {
            WFDownloadResult result;
            result.failure = WFFailure{DBX_ERR_FILE_IO, folderProblem(err)};
            return result;
        }
        const QString shown = job.treeFolder.isEmpty() ? job.dst : job.dst + u'/' + job.treeFolder;
        if (auto parted = WFDownloadInParts(job, dir, shown, reporter, crew)) {
            (void)::close(dir); // read only
            return *parted;
        }
        rc = dbx_download_into(ctx, remote.constData(), knows ? &known : nullptr, dir,
                               QFile::encodeName(shown).constData(), job.conflict, WFLaneProgress,
                               &reporter, finalPath, &meta, &r.resp);
        (void)::close(dir); // read only
    } else {
        if (auto parted = WFDownloadInParts(job, -1, QString(), reporter, crew))
            return *parted;
        rc = dbx_download_known(ctx, remote.constData(), knows ? &known : nullptr,
                                QFile::encodeName(job.dst).constData(), job.conflict,
                                WFLaneProgress, &reporter, finalPath, &meta, &r.resp);
    }
    return WFLaneDownloadResult(job, rc, finalPath, meta, &r.resp);
}

// An update of a file the user edited (save-back): one request as the next
// revision of job.rev, or a conflicted copy beside it. One file at a time,
// so it commits alone instead of in a batch (whose commits name no revision).
WFUploadResult updateFile(dbx_ctx *ctx, const WFLaneJob &job, WFLaneReporter &reporter) {
    WFUploadResult result;
    dbx_meta meta{};
    dbx_resp_guard r;
    const QByteArray local = QFile::encodeName(job.src);
    const QByteArray rev = job.rev.toUtf8();
    const dbx_upload_opts opts{job.conflict, rev.isEmpty() ? nullptr : rev.constData()};
    const int rc = dbx_upload_file_opts(ctx, local.constData(), job.dst.toUtf8().constData(), &opts,
                                        WFLaneProgress, &reporter, &meta, &r.resp);
    if (rc != DBX_OK) {
        result.failure = WFFailure::of(rc, &r.resp);
        return result;
    }
    result.entry = WFLaneEntryOf(meta);
    result.contentHash = QString::fromLatin1(meta.content_hash);
    return result;
}

WFFolderMade makeFolder(dbx_ctx *ctx, const WFLaneJob &job) {
    WFFolderMade result;
    CString nfc(dbx_to_nfc(job.src.toUtf8().constData()));
    if (!nfc) {
        result.failure = WFFailure::of(DBX_ERR_INTERNAL);
        return result;
    }
    dbx_meta meta{};
    dbx_resp_guard r;
    int rc = dbx_create_folder(ctx, nfc.get(), &meta, &r.resp);
    bool existed = false;
    if (rc == DBX_ERR_EXISTS) {
        // Something holds the name: a folder is merged into, anything else
        // is in the way.
        dbx_resp_guard look;
        dbx_meta there{};
        const int lrc = dbx_get_metadata(ctx, nfc.get(), &there, &look.resp);
        if (lrc == DBX_OK && there.tag == DBX_TAG_FOLDER) {
            meta = there;
            existed = true;
            rc = DBX_OK;
        } else if (lrc == DBX_OK) {
            result.failure = WFFailure::of(DBX_ERR_EXISTS);
            result.existing = WFLaneEntryOf(there);
            return result;
        } else {
            result.failure = WFFailure::of(lrc, &look.resp);
            return result;
        }
    }
    if (rc != DBX_OK) {
        result.failure = WFFailure::of(rc, &r.resp);
        return result;
    }
    // A new folder's metadata carries no tag: it is a folder, as asked.
    WFEntryRecord record = WFEntryRecordOfMeta(meta);
    record.folder = true;
    result.entry = WFEntry::fromRecord(record);
    result.existed = existed;
    return result;
}

struct TreeListing {
    WFLaneReporter *reporter;
    WFEntryList entries;
    qint64 count = 0;
};

int treeItem(const dbx_entry *item, void *user) {
    auto *t = static_cast<TreeListing *>(user);
    if (item->tag != DBX_TAG_FILE && item->tag != DBX_TAG_FOLDER)
        return t->reporter->cancelled() ? 1 : 0;
    t->entries.append(WFEntry::fromRecord(WFEntryRecordOf(*item)));
    if (++t->count % 500 == 0)
        t->reporter->progress(t->count, -1);
    return t->reporter->cancelled() ? 1 : 0;
}

int treePage(void *user) {
    return static_cast<TreeListing *>(user)->reporter->cancelled() ? 1 : 0;
}

// The listed folder's own entry: the one folder whose path is the one asked
// for, or failing that the one that differs from it only in case (the service
// may spell an ancestor otherwise than the table did). -1 when none is, or
// more than one: then nothing can be told inside the folder.
qsizetype ownEntry(const WFEntryList &entries, const QString &folder) {
    const QString wanted = folder.normalized(QString::NormalizationForm_C);
    for (const Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        qsizetype found = -1;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const WFEntry &e = entries.at(i);
            if (!e.isFolder() || e.pathLower().isEmpty() ||
                e.path().normalized(QString::NormalizationForm_C).compare(wanted, cs) != 0)
                continue;
            if (found >= 0)
                return -1;
            found = i;
        }
        if (found >= 0)
            return found;
    }
    return -1;
}

// Where each entry of a tree listing goes, relative to the listed folder's
// parent (to the root when the root is listed), built from the items' own
// names; or why it may go nowhere. The structure comes from the service's
// lower-case paths (the service folds case with its own table, and may spell
// a parent's part of a path in another case than the parent's own name): an
// entry is inside when its path_lower starts with the folder's and "/", and
// goes into the folder whose path_lower is its own up to the last "/". Its
// name must be the last part of its path, and a sound file name. `entries`
// come parents first.
struct TreeLayout {
    QStringList relative; // "" for a refused entry
    QStringList refused;  // the reason, "" for an entry that may be placed
};

// Why the entry's name cannot be its local name, or "".
QString nameProblem(const WFEntry &e) {
    if (!WFIsLocalName(e.name()))
        //% "The name cannot be used on this computer"
        return WFText("transfer.badname");
    // The whole last part: "b.txt" is not the name of "/docs/ab.txt".
    if (!e.path().endsWith(u'/' + e.name()))
        //% "The listed name is not the last part of its path"
        return WFText("transfer.namemismatch");
    return QString();
}

QString refusal(const WFEntry &e, const QString &base, const QHash<QString, QString> &folders,
                const QSet<QString> &refusedFolders) {
    if (QString why = nameProblem(e); !why.isEmpty())
        return why;
    const QString lower = e.pathLower();
    if (lower.isEmpty() || !lower.startsWith(base + u'/'))
        //% "The listing puts this item outside the folder being downloaded"
        return WFText("transfer.outside");
    const QString parent = lower.left(lower.lastIndexOf(u'/'));
    if (refusedFolders.contains(parent))
        //% "The folder that holds it was refused"
        return WFText("transfer.parentrefused");
    if (!folders.contains(parent))
        //% "The folder that holds it is not in the listing"
        return WFText("transfer.noparent");
    return QString();
}

TreeLayout layOut(const WFEntryList &entries, qsizetype self, const QString &base) {
    QHash<QString, QString> folders; // accepted folders: path_lower -> relative path
    QSet<QString> refusedFolders;
    if (self < 0)
        folders.insert(base, QString()); // the root
    TreeLayout out;
    out.relative.reserve(entries.size());
    out.refused.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const WFEntry &e = entries.at(i);
        QString why;
        QString rel;
        if (i == self) {
            why = nameProblem(e); // the folder itself: its path_lower is the base
            rel = e.name();
        } else {
            why = refusal(e, base, folders, refusedFolders);
            const QString parent = e.pathLower().left(e.pathLower().lastIndexOf(u'/'));
            const QString head = folders.value(parent);
            rel = head.isEmpty() ? e.name() : head + u'/' + e.name();
        }
        if (!why.isEmpty()) {
            if (e.isFolder() && !e.pathLower().isEmpty())
                refusedFolders.insert(e.pathLower());
            rel.clear();
        } else if (e.isFolder()) {
            folders.insert(e.pathLower(), rel);
        }
        out.relative << rel;
        out.refused << why;
    }
    return out;
}

WFTreeListing listTree(dbx_ctx *ctx, const WFLaneJob &job, WFLaneReporter &reporter) {
    WFTreeListing result;
    TreeListing t{&reporter, {}, 0};
    dbx_list_opts opts{};
    opts.recursive = 1;
    opts.page_size = 2000; // the service's largest page: fewest round trips
    dbx_resp_guard r;
    int stopped = 0;
    const QString folder = job.src == QLatin1String("/") ? QString() : job.src;
    const int rc = dbx_list_folder_opts(ctx, folder.toUtf8().constData(), &opts, treeItem, treePage,
                                        &t, nullptr, &stopped, &r.resp);
    if (rc != DBX_OK) {
        result.failure = WFFailure::of(rc, &r.resp);
        return result;
    }
    if (stopped) {
        result.failure = WFFailure::of(DBX_ERR_CANCELLED);
        return result;
    }
    // Every folder before what it holds, whatever order the pages came in.
    std::vector<std::pair<qsizetype, qsizetype>> order; // (depth, index)
    order.reserve(size_t(t.entries.size()));
    for (qsizetype i = 0; i < t.entries.size(); ++i)
        order.emplace_back(t.entries.at(i).pathLower().count(u'/'), i);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    WFEntryList sorted;
    sorted.reserve(t.entries.size());
    for (const auto &o : order)
        sorted.append(t.entries.at(o.second));
    qsizetype self = -1;
    if (!folder.isEmpty()) {
        self = ownEntry(sorted, folder);
        if (self < 0) { // without it nothing can be told to be inside
            result.failure = WFFailure::of(DBX_ERR_BAD_RESPONSE);
            return result;
        }
    }
    const TreeLayout layout =
        layOut(sorted, self, self < 0 ? QString() : sorted.at(self).pathLower());
    result.relative = layout.relative;
    result.refused = layout.refused;
    result.entries = sorted;
    return result;
}

} // namespace

WFLaneResult WFLaneFailed(WFLaneJobKind kind, WFFailure failure) {
    switch (kind) {
    case WFLaneJobKind::Upload: {
        WFUploadResult r;
        r.failure = std::move(failure);
        return r;
    }
    case WFLaneJobKind::MakeFolder: {
        WFFolderMade r;
        r.failure = std::move(failure);
        return r;
    }
    case WFLaneJobKind::ListTree: {
        WFTreeListing r;
        r.failure = std::move(failure);
        return r;
    }
    case WFLaneJobKind::Download:
        break;
    }
    WFDownloadResult r;
    r.failure = std::move(failure);
    return r;
}

const WFOptionalFailure &WFLaneFailure(const WFLaneResult &result) {
    return std::visit([](const auto &r) -> const WFOptionalFailure & { return r.failure; }, result);
}

int WFLaneProgress(void *user, double done, double total) {
    auto *reporter = static_cast<WFLaneReporter *>(user);
    if (reporter->cancelled())
        return 1;
    if (total > 0)
        reporter->progress(qint64(done), qint64(total));
    return 0;
}

WFEntry WFLaneEntryOf(const dbx_meta &meta) {
    return WFEntry::fromRecord(WFEntryRecordOfMeta(meta));
}

WFEntry WFLaneRemoteEntry(dbx_ctx *ctx, const char *path) {
    dbx_resp_guard r;
    dbx_meta meta{};
    if (!ctx || dbx_get_metadata(ctx, path, &meta, &r.resp) != DBX_OK)
        return WFEntry();
    return WFLaneEntryOf(meta);
}

std::optional<WFLaneResult> WFRunLaneJob(dbx_ctx *ctx, const WFLaneJob &job,
                                         WFLaneReporter &reporter, WFLaneCrew &crew) {
    if (!ctx)
        return WFLaneFailed(job.kind, WFFailure{DBX_ERR_AUTH, WFText("status.disconnected")});
    switch (job.kind) {
    case WFLaneJobKind::Upload:
        if (job.conflict == DBX_CONFLICT_UPDATE)
            return updateFile(ctx, job, reporter);
        return WFUploadToBatch(ctx, job, reporter, crew);
    case WFLaneJobKind::MakeFolder:
        return makeFolder(ctx, job);
    case WFLaneJobKind::ListTree:
        return listTree(ctx, job, reporter);
    case WFLaneJobKind::Download:
        break;
    }
    return download(ctx, job, reporter, crew);
}
