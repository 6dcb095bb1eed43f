// File operations: list a folder, create a folder, delete files, transfer
// one file. They use the client context but never replace it.
#include "worker/WFClock.h"
#include "worker/WFWorkerImpl.h"
#include "worker/WFWorkerTexts.h"

#include "client/dbx_list.h"
#include "client/dbx_ops.h"
#include "client/dbx_transfer.h"
#include "model/WFText.h"

#include <QFile>
#include <QStringList>

#include <atomic>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/time.h>

namespace {

std::atomic<WFWorker::ClockFn> testClock{nullptr};

struct ListContext {
    WFWorker *worker;
    WFWorker::Impl *impl;
    WFEntryList entries;
    int generation;
    QString sharedParent; // folder part of the last path, shared by entries
};

int listCallback(const dbx_entry *item, void *user) {
    auto *lc = static_cast<ListContext *>(user);
    lc->entries.append(WFEntry::fromRecord(WFEntryRecordOf(*item), lc->sharedParent));
    const qsizetype count = lc->entries.size();
    if (count % 500 == 0)
        lc->impl->replyListing(lc->generation, &WFWorkerDelegate::workerListCount, quint32(count));
    // A newer listing request makes this one stop at the next item.
    return lc->worker->listGeneration() != lc->generation ? 1 : 0;
}

// Asked between pages: pages without items never reach the item callback,
// and a listing must still stop when it has been overtaken or stopped.
int listPageCallback(void *user) {
    auto *lc = static_cast<ListContext *>(user);
    return lc->worker->listGeneration() != lc->generation ? 1 : 0;
}

struct TransferContext {
    WFWorker *worker;
    WFWorker::Impl *impl;
    WFTransferTarget *target;
    QObject *targetContext;
    double lastReport = 0;
    double lastAwake = 0;
};

int transferCallback(void *user, double done, double total) {
    auto *tc = static_cast<TransferContext *>(user);
    if (tc->worker->transferCancel())
        return 1;
    if (total == 0)
        return 0;
    const double now = WFWallClock();
    // Throttle to about three reports a second; a clock set back reports at
    // once instead of waiting for it to catch up.
    if (now - tc->lastReport < 0.33 && now >= tc->lastReport)
        return 0;
    tc->lastReport = now;
    if (now - tc->lastAwake > 20 || now < tc->lastAwake) {
        tc->lastAwake = now;
        tc->impl->inhibitor->pulse();
    }
    WFTransferTarget *target = tc->target;
    tc->impl->send(tc->targetContext,
                   [target, done, total] { target->transferProgress(done, total); });
    return 0;
}

} // namespace

double WFWallClock() {
    if (WFWorker::ClockFn fn = testClock.load())
        return fn();
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return double(tv.tv_sec) + double(tv.tv_usec) / 1000000.0;
}

void WFWorker::setClockForTesting(ClockFn clock) {
    testClock.store(clock);
}

void WFWorker::Impl::doList(const QString &path, int generation) {
    if (generation != w->listGeneration())
        return; // overtaken while queued
    WFListing result;
    result.path = path;
    if (!context()) {
        result.failure = WFFailure{DBX_ERR_AUTH, WFText("status.disconnected")};
    } else {
        ListContext lc{w, this, {}, generation, {}};
        WFRespGuard r;
        int pages = 0, stopped = 0;
        const QByteArray utf8 = path.toUtf8();
        const int rc = dbx_list_folder_paged(context(), utf8.constData(), 500, listCallback,
                                             listPageCallback, &lc, &pages, &stopped, &r.resp);
        if (w->listGeneration() != generation)
            return; // overtaken while running: the newer listing replies
        if (rc == DBX_OK)
            result.entries = std::move(lc.entries);
        else
            result.failure = WFFailure::of(rc, &r.resp);
    }
    replyListing(generation, &WFWorkerDelegate::workerDidList, result);
}

void WFWorker::Impl::doCreate(const QString &path) {
    char *nfc = dbx_to_nfc(path.toUtf8().constData());
    int rc = context() ? DBX_ERR_INTERNAL : DBX_ERR_AUTH;
    WFRespGuard r;
    dbx_meta meta{};
    if (nfc && context())
        rc = dbx_create_folder(context(), nfc, &meta, &r.resp);
    std::free(nfc);
    WFFolderCreated result;
    result.path = path;
    if (rc == DBX_OK) {
        // The service's answer carries no tag: it is a folder, as asked.
        WFEntryRecord record = WFEntryRecordOfMeta(meta);
        record.folder = true;
        result.entry = WFEntry::fromRecord(record);
    } else
        result.failure = WFFailure::of(rc, &r.resp);
    reply(&WFWorkerDelegate::workerDidCreateFolder, result);
}

void WFWorker::Impl::doDelete(const WFEntryList &entries, bool folders) {
    WFDeleteResult result;
    QStringList &failures = result.failures;
    const qsizetype n = entries.size();
    qsizetype i = 0;
    while (i < n) {
        if (w->transferCancel())
            break;
        const WFEntry &entry = entries.at(i);
        dbx_code rc = context() ? DBX_ERR_INTERNAL : DBX_ERR_AUTH;
        QString text;
        {
            WFRespGuard r;
            // Folders go to the service only when the caller asked for them
            // (they have no revision to guard the delete); otherwise they
            // fail as internal.
            const QByteArray path = entry.path().toUtf8();
            if (context() && entry.isFolder() && folders) {
                rc = dbx_delete_folder(context(), path.constData(), &r.resp);
            } else if (context() && !entry.isFolder()) {
                const QByteArray rev = entry.rev().toUtf8();
                rc = dbx_delete_file(context(), path.constData(), rev.constData(), &r.resp);
            }
            if (rc == DBX_OK) {
                ++result.done;
                result.doneFolders += entry.isFolder() ? 1 : 0;
                result.deleted.append(entry);
            } else {
                if (rc == DBX_ERR_CONFLICT && dbx_delete_changed(&r.resp))
                    text = WFText("delete.changed");
                else if (rc == DBX_ERR_UNCONFIRMED)
                    //% "it could not be confirmed whether the folder was deleted"
                    text = WFText(entry.isFolder() ? "delete.unknownfolder" : "delete.unknown");
                else
                    text = WFErrorText(rc, &r.resp);
                failures << QStringLiteral("%1: %2").arg(entry.name(), text);
            }
        }
        ++i;
        reply(&WFWorkerDelegate::workerDeleteProgress, quint32(i));
        if (rc == DBX_ERR_AUTH) {
            result.refused = true;
            break;
        }
        // These suggest that the next requests would fail the same way.
        if (dbx_code_ends_delete_batch(rc))
            break;
    }
    if (i < n) {
        if (!failures.isEmpty())
            failures << WFCountText(QStringLiteral("delete.remaining"), int(n - i));
        else
            result.cancelled = true;
    }
    reply(&WFWorkerDelegate::workerDidDelete, result);
}

void WFWorker::Impl::doTransfer(const QVariantMap &item, bool upload, WFTransferTarget *target,
                                QObject *targetContext) {
    const QString src = item.value(WFSrcKey).toString();
    const QString dst = item.value(WFDstKey).toString();
    const int conflict = item.value(WFConflictKey).toInt();
    TransferContext tc{w, this, target, targetContext};
    auto done = [this, target, targetContext](const QVariantMap &result) {
        send(targetContext, [target, result] { target->transferDone(result); });
    };
    const QByteArray localSrc = QFile::encodeName(src);
    struct stat st;
    if (upload && ::stat(localSrc.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        done(WFErrorResult(DBX_ERR_FILE_IO, WFText("transfer.nofolder")));
        return;
    }
    int rc = DBX_ERR_AUTH;
    WFRespGuard r;
    dbx_meta meta{};
    if (context()) {
        if (upload) {
            rc = dbx_upload_file(context(), localSrc.constData(), dst.toUtf8().constData(),
                                 conflict, transferCallback, &tc, &meta, &r.resp);
        } else {
            char finalPath[DBX_LOCAL_PATH_SIZE];
            rc = dbx_download_file(context(), src.toUtf8().constData(),
                                   QFile::encodeName(dst).constData(), conflict, transferCallback,
                                   &tc, finalPath, &meta, &r.resp);
        }
    }
    done(rc == DBX_OK ? QVariantMap() : WFErrorResult(rc, WFErrorText(rc, &r.resp)));
}
