// Item operations: one item's details, the count of what a folder holds, the
// revisions of a file and their restore, deleted files brought back, and the
// deleted files below a folder that is gone. They use the client context but
// never replace it.
#include "worker/WFWorkerImpl.h"
#include "worker/WFWorkerTexts.h"

#include "client/dbx_ops.h"
#include "model/WFText.h"

#include <QSet>

#include <cstring>

namespace {

// Revisions a listing of them hands out at most (the service's bound).
constexpr int kRevisionLimit = 100;
// Items per page of the listings below; a count's progress comes per page.
constexpr int kCountPage = 2000;

// Paths as the service compares them, for telling which deleted entries are
// below a folder that is gone: only what is shown depends on it, nothing is
// written anywhere by it.
QString folded(const QString &path) {
    return path.normalized(QString::NormalizationForm_C).toCaseFolded();
}

WFEntry entryOfMeta(const dbx_meta &meta) {
    return WFEntry::fromRecord(WFEntryRecordOfMeta(meta));
}

bool stopRaised(const WFStopFlag &stop) {
    return stop && stop->load();
}

struct DeletedContext {
    WFWorker::Impl *impl;
    int generation;
    QString gone;       // folded path of the folder that is gone
    WFEntryList found;  // the deleted entries below it
    QSet<QString> held; // folded paths of the folders that hold one of them
    bool goneSeen = false;
    quint32 seen = 0;
};

int deletedItem(const dbx_entry *item, void *user) {
    auto *dc = static_cast<DeletedContext *>(user);
    if (++dc->seen % 500 == 0)
        dc->impl->replyListing(dc->generation, &WFWorkerDelegate::workerListCount, dc->seen);
    if (item->tag == DBX_TAG_DELETED && item->path_display) {
        const WFEntry entry = WFEntry::fromRecord(WFEntryRecordOf(*item));
        const QString path = folded(entry.path());
        if (path == dc->gone) {
            dc->goneSeen = true;
        } else if (path.startsWith(dc->gone + QLatin1Char('/'))) {
            dc->found.append(entry);
            dc->held.insert(folded(WFParentOfPath(entry.path())));
        }
    }
    return dc->impl->w->listGeneration() != dc->generation ? 1 : 0;
}

int deletedPage(void *user) {
    auto *dc = static_cast<DeletedContext *>(user);
    return dc->impl->w->listGeneration() != dc->generation ? 1 : 0;
}

struct CountContext {
    WFWorker::Impl *impl;
    WFStopFlag stop;
    QPointer<QObject> receiver;
    WFReply<WFFolderCount> progress;
    QString self; // folded: the folder's own entry, which comes first
    WFFolderCount counts;
    bool selfSeen = false;
};

bool countStops(const CountContext &cc) {
    return stopRaised(cc.stop) || cc.impl->stopping.load();
}

int countItem(const dbx_entry *item, void *user) {
    auto *cc = static_cast<CountContext *>(user);
    if (item->tag == DBX_TAG_FOLDER) {
        const bool self = !cc->selfSeen && item->path_display &&
                          folded(QString::fromUtf8(item->path_display)) == cc->self;
        cc->selfSeen = cc->selfSeen || self;
        if (!self)
            ++cc->counts.folders;
    } else if (item->tag == DBX_TAG_FILE) {
        ++cc->counts.files;
        cc->counts.bytes += item->size;
    }
    return countStops(*cc) ? 1 : 0;
}

int countPage(void *user) {
    auto *cc = static_cast<CountContext *>(user);
    cc->impl->answer(cc->receiver, cc->progress, cc->counts);
    return countStops(*cc) ? 1 : 0;
}

int revisionItem(const dbx_entry *item, void *user) {
    static_cast<WFEntryList *>(user)->append(WFEntry::fromRecord(WFEntryRecordOf(*item)));
    return 0;
}

// Keeps what a failing answer says (its status, message and error tags) in
// `to` after `to`'s own answer has gone.
void keepFailure(const dbx_resp &from, dbx_resp *to) {
    dbx_resp_free(to);
    to->status = from.status;
    std::memcpy(to->message, from.message, sizeof to->message);
    std::memcpy(to->error_tags, from.error_tags, sizeof to->error_tags);
}

} // namespace

void WFWorker::itemDetails(const QString &path, QObject *receiver, WFReply<WFItemDetails> done) {
    const QPointer<QObject> guard(receiver);
    enqueue([this, path, guard, done] { m_impl->answer(guard, done, m_impl->details(path)); });
}

void WFWorker::countFolder(const QString &path, WFStopFlag stop, QObject *receiver,
                           WFReply<WFFolderCount> progress) {
    const QPointer<QObject> guard(receiver);
    enqueue([this, path, stop, guard, progress] { m_impl->count(path, stop, guard, progress); });
}

void WFWorker::listRevisions(const QString &path, QObject *receiver, WFReply<WFRevisionList> done) {
    const QPointer<QObject> guard(receiver);
    enqueue([this, path, guard, done] {
        m_impl->answer(guard, done, m_impl->revisions(path, kRevisionLimit));
    });
}

void WFWorker::restoreRevision(const QString &path, const QString &rev, QObject *receiver,
                               WFReply<WFRestoreResult> done) {
    const QPointer<QObject> guard(receiver);
    enqueue([this, path, rev, guard, done] {
        m_impl->answer(guard, done, m_impl->restoreOne(path, rev));
    });
}

void WFWorker::restoreDeleted(const WFEntryList &entries, QObject *receiver,
                              WFReply<WFDeletedRestore> done) {
    const QPointer<QObject> guard(receiver);
    enqueue([this, entries, guard, done] {
        m_impl->answer(guard, done, m_impl->restoreDeleted(entries));
    });
}

bool WFWorker::Impl::signedOut(std::optional<WFFailure> &failure) {
    if (context())
        return false;
    failure = WFFailure{DBX_ERR_AUTH, WFText("status.disconnected")};
    return true;
}

dbx_code WFWorker::Impl::listDeletedBelow(const QString &path, int generation, WFListing &result,
                                          dbx_resp *resp) {
    // Only a listing of everything below a folder that is still there tells
    // what was in one that is gone: the nearest such folder above it.
    QString above = WFParentOfPath(path);
    dbx_list_opts opts{};
    opts.recursive = 1;
    opts.include_deleted = 1;
    opts.page_size = kCountPage;
    for (;;) {
        DeletedContext dc{this, generation, folded(path), {}, {}, false, 0};
        WFRespGuard r;
        int stopped = 0;
        const QByteArray utf8 = above.toUtf8();
        const dbx_code rc = dbx_list_folder_opts(context(), utf8.constData(), &opts, deletedItem,
                                                 deletedPage, &dc, nullptr, &stopped, &r.resp);
        if (rc == DBX_ERR_CONFLICT && dbx_folder_gone(&r.resp) && !above.isEmpty()) {
            above = WFParentOfPath(above);
            continue;
        }
        if (rc != DBX_OK) {
            keepFailure(r.resp, resp);
            return rc;
        }
        if (!dc.goneSeen && dc.found.isEmpty())
            return DBX_ERR_CONFLICT; // never a folder there: the first answer says so
        // The files only: an entry that holds others was a folder.
        for (const WFEntry &e : std::as_const(dc.found))
            if (!dc.held.contains(folded(e.path())))
                result.entries.append(e);
        result.deletedFolder = true;
        result.liveFolder = above;
        return DBX_OK;
    }
}

WFItemDetails WFWorker::Impl::details(const QString &path) {
    WFItemDetails result;
    result.path = path;
    if (signedOut(result.failure))
        return result;
    WFRespGuard r;
    dbx_meta meta{};
    const dbx_code rc = dbx_get_metadata(context(), path.toUtf8().constData(), &meta, &r.resp);
    if (rc != DBX_OK) {
        result.failure = WFFailure::of(rc, &r.resp);
        return result;
    }
    result.entry = entryOfMeta(meta);
    if (meta.tag != DBX_TAG_FOLDER)
        result.contentHash = QString::fromLatin1(meta.content_hash);
    return result;
}

void WFWorker::Impl::count(const QString &path, const WFStopFlag &stop,
                           const QPointer<QObject> &receiver,
                           const WFReply<WFFolderCount> &progress) {
    CountContext cc{this, stop, receiver, progress, folded(path), {}, path.isEmpty()};
    cc.counts.path = path;
    cc.counts.stopped = stopRaised(stop); // before it began
    if (signedOut(cc.counts.failure) || cc.counts.stopped) {
        cc.counts.done = true;
        answer(receiver, progress, cc.counts);
        return;
    }
    dbx_list_opts opts{};
    opts.recursive = 1;
    opts.page_size = kCountPage;
    WFRespGuard r;
    int stopped = 0;
    const dbx_code rc = dbx_list_folder_opts(context(), path.toUtf8().constData(), &opts, countItem,
                                             countPage, &cc, nullptr, &stopped, &r.resp);
    if (rc != DBX_OK)
        cc.counts.failure = WFFailure::of(rc, &r.resp);
    cc.counts.stopped = stopped != 0;
    cc.counts.done = true;
    answer(receiver, progress, cc.counts);
}

WFRevisionList WFWorker::Impl::revisions(const QString &path, int limit) {
    WFRevisionList result;
    result.path = path;
    if (signedOut(result.failure))
        return result;
    const QByteArray utf8 = path.toUtf8();
    dbx_revisions_arg arg{};
    arg.path = utf8.constData();
    arg.limit = limit;
    dbx_revisions out{};
    WFRespGuard r;
    const dbx_code rc =
        dbx_list_revisions(context(), &arg, revisionItem, &result.revisions, &out, &r.resp);
    if (rc != DBX_OK) {
        result.revisions.clear();
        result.failure = WFFailure::of(rc, &r.resp);
        return result;
    }
    result.deleted = out.is_deleted != 0;
    result.more = out.has_more != 0;
    return result;
}

WFRestoreResult WFWorker::Impl::restoreOne(const QString &path, const QString &rev) {
    WFRestoreResult result;
    result.path = path;
    result.rev = rev;
    if (signedOut(result.failure))
        return result;
    WFRespGuard r;
    dbx_meta meta{};
    const dbx_code rc =
        dbx_restore(context(), path.toUtf8().constData(), rev.toUtf8().constData(), &meta, &r.resp);
    if (rc == DBX_OK)
        result.entry = entryOfMeta(meta);
    else
        result.failure = WFFailure::of(rc, &r.resp);
    return result;
}

WFDeletedRestore WFWorker::Impl::restoreDeleted(const WFEntryList &entries) {
    WFDeletedRestore result;
    qsizetype i = 0;
    for (; i < entries.size() && !stopping.load(); ++i) {
        const WFEntry &entry = entries.at(i);
        // The last revision it had is the newest the service keeps of it.
        const WFRevisionList listed = revisions(entry.path(), 1);
        std::optional<WFFailure> failure = listed.failure;
        if (!failure && listed.revisions.isEmpty())
            //% "no version of it is kept"
            failure = WFFailure{DBX_ERR_CONFLICT, WFText("restore.noversion")};
        if (!failure) {
            const WFRestoreResult back = restoreOne(entry.path(), listed.revisions.first().rev());
            failure = back.failure;
            if (!failure)
                result.restored.append(back.entry);
        }
        if (!failure)
            continue;
        result.failures << QStringLiteral("%1: %2").arg(entry.name(), failure->text);
        if (failure->refusedCredentials())
            result.refused = true;
        // These would fail every file after it the same way.
        if (failure->endsBatch()) {
            ++i;
            break;
        }
    }
    if (i < entries.size())
        result.failures << WFCountText(QStringLiteral("restore.remaining"),
                                       int(entries.size() - i));
    return result;
}
