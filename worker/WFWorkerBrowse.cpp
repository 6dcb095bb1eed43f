// Browsing operations: rename, move or copy one item, search, the account;
// and the publication of the session's credentials for other threads. They
// use the client context but never replace it.
#include "worker/WFCredentials.h"
#include "worker/WFWorkerImpl.h"
#include "worker/WFWorkerTexts.h"

#include "client/dbx_ops.h"
#include "model/WFText.h"

#include <QRandomGenerator>
#include <QSet>

#include <cstdlib>

namespace {

// Searches hand out at most this many matches.
constexpr int kSearchLimit = 1000;
// At 100 matches a page, ten full pages reach kSearchLimit.
constexpr int kSearchPage = 100;
// Attempts at a free temporary name for a case-only rename.
constexpr int kTemporaryTries = 3;

// Without a slash lastIndexOf() returns -1, so the copy starts at 0 and the whole string is the
// name.
QString nameOf(const QString &path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// `folder` must not end in a slash. The empty root then works without a special case: "" and "a"
// give "/a".
QString childOf(const QString &folder, const QString &name) {
    return folder + QLatin1Char('/') + name;
}

// The service compares names without regard to case (on form C).
bool sameIgnoringCase(const QString &a, const QString &b) {
    // Normalizing first makes an accented letter equal to the same letter written as base plus
    // combining mark; case folding alone would keep them apart.
    return a.normalized(QString::NormalizationForm_C).toCaseFolded() ==
           b.normalized(QString::NormalizationForm_C).toCaseFolded();
}

// The name in form C; null when it is not valid text.
QString toFormC(const QString &name) {
    // The temporary byte array lives until the end of this statement, long enough for the call.
    // The result is a separate C allocation, released with free() once it has been copied into
    // `out`.
    char *nfc = dbx_to_nfc(name.toUtf8().constData());
    if (!nfc)
        return QString();
    QString out = QString::fromUtf8(nfc);
    std::free(nfc);
    return out;
}

// Also refuses text that toFormC() could not convert, since its null string counts as empty.
bool usableName(const QString &name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

// One move or copy; the meta of the item at its new place on DBX_OK.
dbx_code relocate(dbx_ctx *ctx, bool copy, const QString &from, const QString &to, bool autorename,
                  dbx_meta *meta, dbx_resp *resp) {
    // The UTF-8 temporaries last until the call returns, so no named buffers are needed here.
    return dbx_relocate(ctx, copy ? 1 : 0, from.toUtf8().constData(), to.toUtf8().constData(),
                        autorename ? 1 : 0, meta, resp);
}

WFEntry entryOfMeta(const dbx_meta &meta) {
    return WFEntry::fromRecord(WFEntryRecordOfMeta(meta));
}

// A taken name needs no detail from the service: the code says it.
WFFailure moveFailure(dbx_code rc, const dbx_resp *resp) {
    return WFFailure::of(rc, rc == DBX_ERR_EXISTS ? nullptr : resp);
}

// State of one search, handed to both callbacks as their user pointer. It lives on doSearch()'s
// stack, so it is valid only while dbx_search() runs.
struct SearchContext {
    WFWorker *worker;
    int generation;
    WFEntryList entries;
    QSet<QString> seen; // the service may hand a match out twice
};

int searchCallback(const dbx_entry *item, void *user) {
    auto *sc = static_cast<SearchContext *>(user);
    WFEntry entry = WFEntry::fromRecord(WFEntryRecordOf(*item));
    // Keyed by the folded path, so "/Docs/A" and "/docs/a" count as one match and the first one
    // received is kept.
    const QString key = entry.path().toCaseFolded();
    if (!sc->seen.contains(key)) {
        sc->seen.insert(key);
        sc->entries.append(entry);
    }
    // The counter is atomic, so a newer search() or stopSearch() on the main thread is noticed
    // here, on the worker thread, without a lock.
    return sc->worker->searchGeneration() != sc->generation ? 1 : 0;
}

// The same test as in searchCallback(), but not tied to the arrival of a match, so a search that
// finds nothing can be overtaken too.
int searchStop(void *user) {
    auto *sc = static_cast<SearchContext *>(user);
    return sc->worker->searchGeneration() != sc->generation ? 1 : 0;
}

} // namespace

QString WFParentOfPath(const QString &path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QString(QLatin1String("")) : path.left(slash);
}

WFEntryRecord WFEntryRecordOf(const dbx_entry &item) {
    WFEntryRecord record;
    record.folder = item.tag == DBX_TAG_FOLDER;
    record.deleted = item.tag == DBX_TAG_DELETED;
    record.name = item.name;
    record.pathDisplay = item.path_display;
    record.pathLower = item.path_lower;
    record.serverModified = item.server_modified;
    record.clientModified = item.client_modified;
    record.size = item.size;
    record.rev = item.rev;
    record.id = item.id;
    return record;
}

// An empty buffer of the metadata is a missing member.
static const char *present(const char *text) {
    return text[0] ? text : nullptr;
}

WFEntryRecord WFEntryRecordOfMeta(const dbx_meta &meta) {
    WFEntryRecord record;
    record.folder = meta.tag == DBX_TAG_FOLDER;
    record.name = meta.name;
    record.pathDisplay = meta.path_display;
    record.pathLower = present(meta.path_lower);
    record.serverModified = present(meta.server_modified);
    record.clientModified = present(meta.client_modified);
    record.size = meta.size;
    record.rev = present(meta.rev);
    record.id = present(meta.id);
    return record;
}

void WFWorker::renameEntry(const QString &path, const QString &newName) {
    // The strings are captured by value because the caller's may be gone when the operation runs.
    // The bare `this` holds because the destructor joins the thread before the members go.
    enqueue([this, path, newName] { m_impl->doRename(path, newName); });
}

void WFWorker::relocateEntry(const QString &path, const QString &toFolder, bool copy,
                             bool autorename, const QString &name) {
    enqueue([this, path, toFolder, copy, autorename, name] {
        m_impl->doRelocate(path, toFolder, copy, autorename, name);
    });
}

void WFWorker::deleteEntries(const WFEntryList &entries, bool folders) {
    m_deleteCancel.store(0);
    enqueue([this, entries, folders] { m_impl->doDelete(entries, folders); });
}

void WFWorker::search(const QString &query, const QString &scope) {
    // fetch_add() returns the old value, so adding 1 gives this search its own number: with the
    // counter at 4 it becomes 5, and a search holding 4 no longer matches.
    const int generation = m_searchGeneration->fetch_add(1) + 1;
    enqueue([this, query, scope, generation] { m_impl->doSearch(query, scope, generation); });
}

void WFWorker::loadAccount() {
    enqueue([this] { m_impl->doLoadAccount(); });
}

void WFWorker::Impl::publishCredentials(const char *refreshToken) const {
    // The pointer is never null here: the constructor creates a WFCredentials when the options
    // bring none.
    w->m_options.credentials->set(appKey, refreshToken);
}

void WFWorker::Impl::withdrawCredentials() const {
    w->m_options.credentials->clear();
}

void WFWorker::Impl::doRename(const QString &path, const QString &newName) {
    const QString name = toFormC(newName);
    const QString oldName = nameOf(path);
    WFRenameResult result;
    result.from = path;
    if (!context()) {
        result.failure = WFFailure::of(DBX_ERR_AUTH);
    } else if (!usableName(name) || path.isEmpty()) {
        //% "A name cannot be empty or contain “/”."
        result.failure = WFFailure{DBX_ERR_BAD_REQUEST, WFText("rename.badname")};
    }
    if (result.failure || name == oldName) {
        // Refused at once, or the same name: nothing to send (and, for the
        // same name, no entry: the item is as it was).
        reply(&WFWorkerDelegate::workerDidRename, result);
        return;
    }
    const QString target = childOf(WFParentOfPath(path), name);
    WFRespGuard r;
    dbx_meta meta{};
    dbx_code rc;
    bool leftAtTemporary = false; // a failed case-only rename left the item there (meta)
    if (!sameIgnoringCase(name, oldName))
        rc = relocate(context(), false, path, target, false, &meta, &r.resp);
    else
        rc = renameCaseOnly(path, target, &meta, &r.resp, &leftAtTemporary);
    if (rc == DBX_OK) {
        result.entry = entryOfMeta(meta);
        if (result.entry.name() != name)
            //% "The service named it “%1”."
            result.warning = WFText("rename.different").arg(result.entry.name());
    } else {
        result.failure = moveFailure(rc, &r.resp);
        if (leftAtTemporary) {
            result.entry = entryOfMeta(meta);
            //% "It was left under the temporary name “%1”."
            result.warning = WFText("rename.leftat").arg(result.entry.name());
        }
    }
    reply(&WFWorkerDelegate::workerDidRename, result);
}

void WFWorker::Impl::setRenaming(bool on) {
    {
        std::lock_guard<std::mutex> lock(renameLock);
        renaming = on;
    }
    renameEnded.notify_all();
}

dbx_code WFWorker::Impl::renameCaseOnly(const QString &path, const QString &target, dbx_meta *meta,
                                        dbx_resp *resp, bool *leftAtTemporary) {
    // The service keeps the old spelling when only the case changes: go
    // through a name of our own and on from there. Until the item has a
    // real name again, stopAndJoin waits for it and the journal knows.
    setRenaming(true);
    QString temporary;
    dbx_code rc = DBX_ERR_EXISTS;
    for (int i = 0; i < kTemporaryTries && rc == DBX_ERR_EXISTS; ++i) {
        temporary = childOf(WFParentOfPath(path), QStringLiteral(".wfrename-%1")
                                                      .arg(QRandomGenerator::global()->generate(),
                                                           8, 16, QLatin1Char('0')));
        // Without a journal (the state folder cannot be written) the rename
        // still goes ahead: it is what was asked for.
        (void)journal->add({path, temporary, target});
        dbx_resp_free(resp);
        rc = relocate(context(), false, path, temporary, false, meta, resp);
        if (rc == DBX_ERR_EXISTS)
            journal->remove(temporary);
    }
    // The journal entry goes once the item is known to have a real name.
    bool settled;
    if (rc != DBX_OK) {
        // Stopped, or sent without an answer: the item may be under the
        // temporary name after all, which the next sign-in finds out.
        settled = rc != DBX_ERR_CANCELLED && rc != DBX_ERR_UNCONFIRMED;
    } else {
        // The item under its temporary name, should it stay there.
        const dbx_meta atTemporary = *meta;
        dbx_resp_free(resp);
        rc = relocate(context(), false, temporary, target, false, meta, resp);
        settled = rc == DBX_OK;
        if (!settled) {
            WFRespGuard back;
            dbx_meta restored{};
            settled =
                relocate(context(), false, temporary, path, false, &restored, &back.resp) == DBX_OK;
            if (!settled) {
                *meta = atTemporary;
                *leftAtTemporary = true;
            }
        }
    }
    if (settled)
        journal->remove(temporary);
    setRenaming(false);
    return rc;
}

void WFWorker::Impl::finishJournaledRenames() {
    const QList<WFRenameRecord> pending = journal->records();
    for (const WFRenameRecord &r : pending) {
        WFRespGuard resp;
        dbx_meta meta{};
        setRenaming(true);
        dbx_code rc = relocate(context(), false, r.temporary, r.to, false, &meta, &resp.resp);
        if (rc == DBX_ERR_EXISTS) {
            // Its new name was taken meanwhile, and with it the old one
            // (they differ only in case): back under a name the service picks.
            dbx_resp_free(&resp.resp);
            rc = relocate(context(), false, r.temporary, r.from, true, &meta, &resp.resp);
        }
        setRenaming(false);
        // Done, or nothing under the temporary name to finish (the first move
        // never happened, or the second did). Anything else (no network,
        // refused credentials) is tried again after the next sign-in.
        if (rc == DBX_OK || dbx_resp_error_is(&resp.resp, "from_lookup/not_found"))
            journal->remove(r.temporary);
    }
}

void WFWorker::Impl::doRelocate(const QString &path, const QString &toFolder, bool copy,
                                bool autorename, const QString &name) {
    QString folder = toFolder;
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QString target = childOf(folder, name.isEmpty() ? nameOf(path) : toFormC(name));
    WFRelocationResult result;
    result.from = path;
    if (!context()) {
        result.failure = moveFailure(DBX_ERR_AUTH, nullptr);
    } else if (path.isEmpty()) {
        result.failure = moveFailure(DBX_ERR_INTERNAL, nullptr);
    } else if (!copy && sameIgnoringCase(WFParentOfPath(path), folder)) {
        // Already there: the service would refuse the move as a duplicate.
    } else {
        WFRespGuard r;
        dbx_meta meta{};
        const dbx_code rc = relocate(context(), copy, path, target, autorename, &meta, &r.resp);
        if (rc == DBX_OK) {
            result.entry = entryOfMeta(meta);
        } else {
            result.failure = moveFailure(rc, &r.resp);
            if (rc == DBX_ERR_EXISTS)
                result.takenPath = target;
        }
    }
    reply(&WFWorkerDelegate::workerDidRelocate, result);
}

void WFWorker::Impl::doSearch(const QString &query, const QString &scope, int generation) {
    if (generation != w->searchGeneration())
        return; // overtaken while queued
    const QString text = toFormC(query.trimmed());
    WFSearchResult result;
    result.query = query;
    result.scope = scope;
    if (!context()) {
        result.failure = WFFailure{DBX_ERR_AUTH, WFText("status.disconnected")};
    } else if (!text.isEmpty()) {
        SearchContext sc{w, generation, {}, {}};
        const QByteArray q = text.toUtf8();
        const QByteArray s = scope.toUtf8();
        dbx_search_arg arg{};
        arg.query = q.constData();
        arg.path = s.constData();
        arg.page_size = kSearchPage;
        arg.max_matches = kSearchLimit;
        WFRespGuard r;
        int more = 0;
        const dbx_code rc = dbx_search(context(), &arg, searchCallback, searchStop, &sc, nullptr,
                                       &more, nullptr, &r.resp);
        if (generation != w->searchGeneration())
            return; // overtaken while running: the newer search replies
        if (rc == DBX_OK) {
            result.entries = std::move(sc.entries);
            result.more = more != 0;
        } else {
            result.failure = WFFailure::of(rc, &r.resp);
        }
    }
    replyCurrent(w->m_searchGeneration, generation, &WFWorkerDelegate::workerDidSearch, result);
}

void WFWorker::Impl::doLoadAccount() {
    WFAccountResult result;
    if (!context()) {
        result.failure = WFFailure{DBX_ERR_AUTH, WFText("status.disconnected")};
        reply(&WFWorkerDelegate::workerDidLoadAccount, result);
        return;
    }
    WFRespGuard r;
    dbx_account account{};
    dbx_code rc = dbx_get_account(context(), &account, &r.resp);
    if (rc == DBX_OK) {
        result.accountId = QString::fromUtf8(account.account_id);
        result.name = QString::fromUtf8(account.display_name);
        result.email = QString::fromUtf8(account.email);
        result.emailVerified = account.email_verified != 0;
        dbx_space space{};
        rc = dbx_get_space(context(), &space, &r.resp);
        if (rc == DBX_OK) {
            result.spaceUsed = space.used;
            if (space.allocated >= 0)
                result.spaceAllocated = space.allocated;
            result.team = space.team != 0;
        }
    }
    if (rc != DBX_OK)
        result.failure = WFFailure::of(rc, &r.resp);
    reply(&WFWorkerDelegate::workerDidLoadAccount, result);
}
