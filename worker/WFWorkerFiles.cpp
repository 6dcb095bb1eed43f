// File operations: list a folder, create a folder, delete files. They use
// the client context but never replace it.
#include "worker/WFWorkerImpl.h"
#include "worker/WFWorkerTexts.h"

#include "client/dbx_list.h"
#include "client/dbx_ops.h"
#include "model/WFText.h"

#include <QStringList>

#include <cstdlib>

namespace {

// Lives on doList's stack for one dbx_list_folder_paged call and reaches both callbacks as their
// user pointer, so entries grows across all pages of the listing.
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
    // Progress goes out at multiples of 500 only: a folder of 1200 items reports 500 and 1000, and
    // the full list then arrives with workerDidList.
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

} // namespace

void WFWorker::Impl::doList(const QString &path, int generation, bool withDeleted) {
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
        int rc;
        if (withDeleted) {
            dbx_list_opts opts{};
            opts.include_deleted = 1;
            opts.page_size = 500;
            rc = dbx_list_folder_opts(context(), utf8.constData(), &opts, listCallback,
                                      listPageCallback, &lc, nullptr, &stopped, &r.resp);
            // A folder that is gone itself is not listed: what was below it
            // is told by a listing of the folder above.
            if (rc == DBX_ERR_CONFLICT && dbx_folder_gone(&r.resp) && !path.isEmpty())
                rc = listDeletedBelow(path, generation, result, &r.resp);
        } else {
            rc = dbx_list_folder_paged(context(), utf8.constData(), 500, listCallback,
                                       listPageCallback, &lc, &pages, &stopped, &r.resp);
        }
        if (w->listGeneration() != generation)
            return; // overtaken while running: the newer listing replies
        if (rc != DBX_OK)
            result.failure = WFFailure::of(rc, &r.resp);
        else if (!result.deletedFolder)
            result.entries = std::move(lc.entries);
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
        if (w->deleteCancel())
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
