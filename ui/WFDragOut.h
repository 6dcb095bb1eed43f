// Dragging files out of the table to a file manager, where the files do not
// exist yet: the drop only tells us the destination folder, and the download
// starts afterwards. Two protocols are offered in one drag:
// - the archive-extraction D-Bus protocol of KDE's file manager and desktop
//   (the drag names our bus name and an object path; at drop time the file
//   manager calls extractSelectedFilesTo(folder) on that object);
// - XDS (XdndDirectSave0) on X11, used by Thunar, Nemo and PCManFM: we put a
//   file name hint on the drag source window, the target writes a file: URL
//   back into that property and then asks for the XdndDirectSave0 data, to
//   which we answer "S" (success) or "E" (error).
// No text/uri-list is offered: file managers read that while hovering, which
// would start downloads before anything was dropped.
#pragma once

#include <QByteArray>
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Called once per drag with the chosen local folder (an existing directory),
// on the main thread. The receiver must return at once (the D-Bus caller waits
// for the reply), so it should only schedule the download.
using WFDropFolderFn = std::function<void(const QString &folder)>;

// Reads the XdndDirectSave0 property that the drop target wrote on the drag
// source window; an empty array when it cannot be read.
using WFXdsPropertyReader = std::function<QByteArray()>;

inline const QString WFArkServiceMime = QStringLiteral("application/x-kde-ark-dndextract-service");
inline const QString WFArkPathMime = QStringLiteral("application/x-kde-ark-dndextract-path");
inline const QString WFXdsMime = QStringLiteral("XdndDirectSave0");

// The folder named by a drop destination: an absolute local path, or a file:
// URL whose host is empty, "localhost" or `hostName`, that names an existing
// directory. Anything else (remote URLs, relative paths, missing folders,
// files) gives an empty string.
QString WFLocalDropFolder(const QString &destination, const QString &hostName);

// The folder of an XDS property value: the target writes file://host/dir/name
// (percent-encoded); the folder is dir, under the same rules as
// WFLocalDropFolder. The name part is only a hint and is ignored.
QString WFXdsDropFolder(const QByteArray &propertyValue, const QString &hostName);

// This machine's host name as XDS targets write it.
QString WFLocalHostName();

// Called once per drag whose drop named no usable folder (a remote share, a
// file, a folder that is not there), with the destination as the target
// gave it; on the main thread, at once, like WFDropFolderFn.
using WFDropRefusedFn = std::function<void(const QString &destination)>;

// The shared state of one drag: the folder callback, fired at most once
// whichever protocol answers first, or else the refusal, also once.
class WFDragPromise {
public:
    explicit WFDragPromise(WFDropFolderFn fn, WFDropRefusedFn refused = {})
        : m_fn(std::move(fn)), m_refused(std::move(refused)) {}
    // Fires the callback with `folder` unless it already fired; answers whether
    // this call fired it.
    bool deliver(const QString &folder);
    // The drop went to `destination`, which is no local folder: fires the
    // refusal unless either callback fired already.
    void refuse(const QString &destination);
    bool delivered() const { return m_used; }

private:
    WFDropFolderFn m_fn;
    WFDropRefusedFn m_refused;
    bool m_used = false;
    bool m_refusedOnce = false;
};

// The D-Bus object of one drag, registered on the session bus under a fresh
// object path. It lives until the next drag replaces it or about a minute
// passes, whichever is first; a call on a path that was removed then fails
// with the bus's unknown-object error.
class WFArkExtractor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.ark.DndExtract")
public:
    WFArkExtractor(std::shared_ptr<WFDragPromise> promise, QObject *parent = nullptr);
    ~WFArkExtractor() override;

    // Registers the object; answers false when there is no session bus or the
    // path could not be registered (the drag then leaves the two formats out).
    bool registerOnBus();
    QString objectPath() const { return m_path; }
    QString serviceName() const;

public Q_SLOTS:
    // Called by the file manager with the destination (a path or a URL). Only
    // an existing local folder is taken, and only the first call of a drag.
    Q_SCRIPTABLE void extractSelectedFilesTo(const QString &destination);

private:
    std::shared_ptr<WFDragPromise> m_promise;
    QString m_path;
    bool m_registered = false;
};

// The data of one outgoing drag. Owned by the QDrag, which Qt keeps until the
// drop's target has finished with it (or the drag was cancelled).
class WFPromiseMimeData : public QMimeData {
    Q_OBJECT
public:
    // `ark` may be null (no session bus); `xds` says whether the XDS format is
    // offered (X11 with a readable source window only).
    WFPromiseMimeData(std::shared_ptr<WFDragPromise> promise, WFArkExtractor *ark, bool offerXds,
                      WFXdsPropertyReader reader);
    // The drag is over: the XdndDirectSave0 property of the source window is
    // removed, unless a later drag has taken the window since.
    ~WFPromiseMimeData() override;

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

    // The answer the drag gives a target that asks for the XDS data: reads the
    // property, takes its folder, fires the promise and answers "S"; answers
    // "E" for an unusable destination. Never "F" (a target would then ask for
    // the file's bytes instead).
    QByteArray xdsReply() const;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    std::shared_ptr<WFDragPromise> m_promise;
    QPointer<WFArkExtractor> m_ark;
    bool m_xds;
    WFXdsPropertyReader m_reader;
    quint64 m_serial = 0; // which drag offering XDS this is, counted from 1
};

// X11 only. Called inside the drag's own event loop, once Qt has asked for
// the drag selection: makes sure that one of the program's windows owns it
// (every target reads the drag's data through it, the XDS and the D-Bus
// route alike), and puts the XdndDirectSave0 name hint (type text/plain, the
// UTF-8 name) on that window, Qt's drag source window. Should another
// program's timestamp have kept Qt from taking the selection, it is taken
// back with the server's current time for the source window of an earlier
// drag. Answers false when the drag's data cannot be read by any target; the
// property is then removed so that nobody reads what an earlier drop wrote.
// Answers true off X11, where there is nothing to check.
bool WFXdsBeginDrag(const QString &nameHint);

// X11 only: reads the XdndDirectSave0 property back from the drag source
// window; empty off X11, when unset, or before any drag owned the selection.
QByteArray WFXdsReadProperty();

// Whether XDS can be offered at all (running on the xcb platform).
bool WFXdsAvailable();
