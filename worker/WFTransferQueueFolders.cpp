// WFTransferQueue: folders. A chosen folder's row lays out its tree (listing
// it at the service, or walking it here and making its folders there), then
// hands its files to rows of their own in the same batch.
#include "worker/WFTransferQueueImpl.h"

#include "client/dbx_transfer.h"
#include "model/WFText.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <variant>

#include <errno.h>
#include <unistd.h>

namespace {

// Whether `rel` is `folder` or lies inside it.
bool within(const QString &rel, const QString &folder) {
    return rel == folder ||
           (rel.size() > folder.size() && rel.startsWith(folder) && rel.at(folder.size()) == u'/');
}

bool withinAny(const QString &rel, const QStringList &folders) {
    return std::any_of(folders.begin(), folders.end(),
                       [&rel](const QString &f) { return within(rel, f); });
}

// A relative path from the service is made of the items' own names; one that
// would climb out of the chosen folder (or name nothing) must not become a
// local path.
bool safeRelative(const QString &rel) {
    if (rel.isEmpty() || rel.startsWith(u'/'))
        return false;
    const QStringList parts = rel.split(u'/');
    return std::none_of(parts.begin(), parts.end(), [](const QString &p) {
        return p.isEmpty() || p == QLatin1String(".") || p == QLatin1String("..") ||
               p.contains(QChar(0));
    });
}

QString parentOf(const QString &rel) {
    const qsizetype slash = rel.lastIndexOf(u'/');
    return slash < 0 ? QString() : rel.left(slash);
}

} // namespace

void WFTransferQueue::sendFolder(Item &item) {
    item.failedFolders.clear();
    if (!item.isUpload()) {
        WFLaneJob job;
        job.kind = WFLaneJobKind::ListTree;
        job.src = item.src;
        enqueue(item, job);
        return;
    }
    // The walk stays here: local folders are read far faster than any folder
    // is made at the service, and it gives the rows at once.
    item.remote = item.dst + item.name;
    item.subfolders.clear();
    item.files.clear();
    item.links.clear();
    const QDir top(item.src);
    QDirIterator it(item.src, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = top.relativeFilePath(path);
        // A link is not followed: what it points to may be anywhere.
        if (info.isSymLink())
            item.links.append(rel);
        else if (info.isDir())
            item.subfolders.append(rel);
        else
            item.files.append({rel, path});
    }
    // Parents first, so that every folder is made before what it holds.
    std::stable_sort(item.subfolders.begin(), item.subfolders.end(),
                     [](const QString &a, const QString &b) {
                         const qsizetype da = a.count(u'/'), db = b.count(u'/');
                         return da != db ? da < db : a < b;
                     });
    std::sort(item.files.begin(), item.files.end());
    WFLaneJob job;
    job.kind = WFLaneJobKind::MakeFolder;
    job.src = item.remote;
    m_folderOfJob.insert(enqueue(item, job), QString());
    ++item.foldersPending;
}

void WFTransferQueue::folderJobDone(Item &item, quint64 job, const WFLaneResult &result) {
    if (const auto *tree = std::get_if<WFTreeListing>(&result)) {
        treeListed(item, *tree);
        return;
    }
    const QString rel = m_folderOfJob.take(job);
    --item.foldersPending;
    if (const auto *made = std::get_if<WFFolderMade>(&result))
        folderMade(item, rel, *made);
}

// A folder row that was asked to stop ends once its last job has answered.
static bool stoppedFolder(const WFOptionalFailure &failure, bool stopping) {
    return stopping || (failure && failure->cancelled());
}

// A part of a folder row that did not arrive: `line` goes to the batch's
// report and the row's, and nothing inside `rel` is sent.
static void folderPartFailed(WFTransferQueue::Batch &batch, WFTransferQueue::Item &item,
                             const QString &rel, const QString &line) {
    item.failedFolders.append(rel);
    batch.failures.append(line);
    item.failureLines.append(line);
}

// A stopped folder row: failed with the batch's reason when it never started,
// stopped otherwise.
void WFTransferQueue::endStoppedFolder(Item &item, const Batch *batch) {
    if (item.notTried && batch)
        finishItem(item, WFTransferState::Failed, batch->ended ? batch->ended->text : QString());
    else
        finishItem(item, WFTransferState::Stopped);
}

// Makes the folder `rel` below the chosen folder `root`, through no link;
// an empty text when it is there, else why not.
static QString makeLocalFolder(const QString &root, const QString &rel) {
    int fd = -1;
    const int err = dbx_local_folder_open(QFile::encodeName(root).constData(),
                                          QFile::encodeName(rel).constData(), 1, &fd);
    if (err == 0) {
        (void)::close(fd); // read only
        return QString();
    }
    return err == ENOTDIR
               //% "An item that is not a folder has this name"
               ? WFText("transfer.localinway")
               //% "The folder could not be made"
               : WFText("transfer.nolocalfolder");
}

void WFTransferQueue::treeListed(Item &item, const WFTreeListing &result) {
    Batch *batch = batchOf(item);
    if (!batch || stoppedFolder(result.failure, item.stopping)) {
        endStoppedFolder(item, batch);
        return;
    }
    if (result.failure) {
        fail(item, *result.failure);
        return;
    }
    const WFEntryList &entries = result.entries;
    const QStringList &rels = result.relative;
    const QStringList &refusals = result.refused;
    const QString root = QDir::cleanPath(item.dst);
    // The folder the user chose; should it fail, its first folder says so.
    (void)QDir().mkpath(root);
    QStringList refused; // relative paths that are not made, with all they hold
    QList<WFTransferId> ids;
    for (qsizetype i = 0; i < entries.size() && i < rels.size(); ++i) {
        const WFEntry &entry = entries.at(i);
        const QString &rel = rels.at(i);
        if (const QString why = refusals.value(i); !why.isEmpty()) {
            // Named as the service lists it: it has no place here.
            const QString label = entry.path().isEmpty() ? entry.name() : entry.path();
            folderPartFailed(*batch, item, label, QStringLiteral("%1: %2").arg(label, why));
            continue;
        }
        if (withinAny(rel, refused))
            continue;
        const QString local = root + QLatin1Char('/') + rel;
        if (!safeRelative(rel) || !QDir::cleanPath(local).startsWith(root + QLatin1Char('/'))) {
            refused.append(rel);
            folderPartFailed(*batch, item, rel,
                             //% "The name cannot be used on this computer"
                             QStringLiteral("%1: %2").arg(rel, WFText("transfer.badname")));
            continue;
        }
        if (entry.isFolder()) {
            const QString why = makeLocalFolder(root, rel);
            if (why.isEmpty()) {
                ++batch->folders;
                continue;
            }
            refused.append(rel);
            folderPartFailed(*batch, item, rel, QStringLiteral("%1: %2").arg(rel, why));
            continue;
        }
        if (item.sent.contains(rel))
            continue;
        Item &file = newItem(*batch, false);
        file.name = entry.name();
        file.label = rel;
        file.src = entry.path();
        file.dst = root;
        file.tree = true;
        file.treeFolder = parentOf(rel);
        file.destination = item.destination;
        file.within = file.treeFolder;
        file.entry = entry;
        file.bytesTotal = qint64(entry.size());
        item.sent.insert(rel);
        ids.append(file.id);
    }
    startItems(ids);
    endFolder(item);
}

void WFTransferQueue::folderMade(Item &item, const QString &rel, const WFFolderMade &result) {
    Batch *batch = batchOf(item);
    if (!batch || stoppedFolder(result.failure, item.stopping)) {
        item.stopping = true;
        if (!item.jobs.isEmpty())
            return; // the others answer first
        endStoppedFolder(item, batch);
        return;
    }
    if (result.failure) {
        const WFFailure &failure = *result.failure;
        if (rel.isEmpty()) {
            // Nothing can go inside a folder that is not there.
            fail(item, failure);
            return;
        }
        folderPartFailed(*batch, item, rel,
                         QStringLiteral("%1/%2: %3").arg(item.name, rel, failure.text));
        if (endsBatch(*batch, failure)) {
            endBatch(*batch, 0); // this row among them: its other folders stop
            return;
        }
    } else {
        ++batch->folders;
        if (rel.isEmpty()) {
            batch->arrived.append(result.entry);
            for (const QString &sub : std::as_const(item.subfolders)) {
                WFLaneJob job;
                job.kind = WFLaneJobKind::MakeFolder;
                job.src = item.remote + QLatin1Char('/') + sub;
                m_folderOfJob.insert(enqueue(item, job), sub);
                ++item.foldersPending;
            }
        }
    }
    if (item.foldersPending == 0)
        sendFolderFiles(item);
}

void WFTransferQueue::sendFolderFiles(Item &item) {
    Batch *batch = batchOf(item);
    if (!batch)
        return;
    // Said once the folders are made, so that a folder's failure stays the
    // row's reason.
    for (const QString &rel : std::as_const(item.links)) {
        if (withinAny(rel, item.failedFolders))
            continue;
        //% "A symbolic link: not followed, and not uploaded"
        const QString line =
            QStringLiteral("%1/%2: %3").arg(item.name, rel, WFText("transfer.link"));
        batch->failures.append(line);
        item.failureLines.append(line);
    }
    QList<WFTransferId> ids;
    for (const auto &f : std::as_const(item.files)) {
        const QString &rel = f.first;
        if (item.sent.contains(rel) || withinAny(rel, item.failedFolders))
            continue;
        const QFileInfo info(f.second);
        const QString parent = parentOf(rel);
        Item &file = newItem(*batch, false);
        file.name = info.fileName();
        file.label = item.name + QLatin1Char('/') + rel;
        file.src = f.second;
        file.dst = item.remote + (parent.isEmpty() ? QString() : QLatin1Char('/') + parent) +
                   QLatin1Char('/');
        file.destination = item.destination;
        file.within = item.name + (parent.isEmpty() ? QString() : QLatin1Char('/') + parent);
        if (info.isFile())
            file.bytesTotal = info.size();
        item.sent.insert(rel);
        ids.append(file.id);
    }
    item.files.clear();
    item.subfolders.clear();
    item.links.clear();
    startItems(ids);
    endFolder(item);
}

void WFTransferQueue::endFolder(Item &item) {
    // A double click opens the folder it was put in, as for a file.
    if (!item.isUpload()) {
        item.localFolder = QDir::cleanPath(item.dst);
        item.localPath = QDir(item.localFolder).filePath(item.name);
    }
    if (item.failedFolders.isEmpty())
        finishItem(item, WFTransferState::Done);
    else
        finishItem(item, WFTransferState::Failed, item.failureLines.value(0));
}
