#include "ui/WFDragOut.h"

#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>

#ifdef WF_HAVE_XCB
#include "ui/WFXcb.h"
#endif

#include <cstdlib>

// How long a drag's D-Bus object stays reachable if no file manager calls it.
static constexpr int kArkLifetimeMs = 60 * 1000;

static QString existingFolder(const QString &path) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return QString();
    const QFileInfo info(path);
    if (!info.exists() || !info.isDir())
        return QString();
    return QDir::cleanPath(info.absoluteFilePath());
}

static bool localHost(const QString &host, const QString &hostName) {
    return host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           (!hostName.isEmpty() && host.compare(hostName, Qt::CaseInsensitive) == 0);
}

QString WFLocalDropFolder(const QString &destination, const QString &hostName) {
    if (destination.startsWith(QLatin1Char('/')))
        return existingFolder(destination);
    // Display strings (as file managers send them) are not percent-encoded.
    const QUrl url(destination, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme() != QLatin1String("file") || !localHost(url.host(), hostName))
        return QString();
    return existingFolder(url.path(QUrl::FullyDecoded));
}

QString WFXdsDropFolder(const QByteArray &value, const QString &hostName) {
    // Targets may end the value with a NUL or a line break.
    QByteArray raw = value;
    while (!raw.isEmpty() && (raw.endsWith('\0') || raw.endsWith('\n') || raw.endsWith('\r')))
        raw.chop(1);
    if (raw.isEmpty() || raw.contains('\0'))
        return QString();
    const QUrl url(QString::fromUtf8(raw), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("file") || !localHost(url.host(), hostName))
        return QString();
    const QString full = url.path(QUrl::FullyDecoded);
    const qsizetype slash = full.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    return existingFolder(slash == 0 ? QStringLiteral("/") : full.left(slash));
}

QString WFLocalHostName() {
    return QSysInfo::machineHostName();
}

bool WFDragPromise::deliver(const QString &folder) {
    if (m_used || folder.isEmpty())
        return false;
    m_used = true;
    if (m_fn)
        m_fn(folder);
    return true;
}

void WFDragPromise::refuse(const QString &destination) {
    if (m_used || m_refusedOnce)
        return;
    m_refusedOnce = true;
    if (m_refused)
        m_refused(destination);
}

WFArkExtractor::WFArkExtractor(std::shared_ptr<WFDragPromise> promise, QObject *parent)
    : QObject(parent), m_promise(std::move(promise)) {
    // The path is in the drag data anyway; a random one keeps other programs
    // on the bus from guessing the object of a drag they never saw.
    static int serial = 0;
    m_path = QStringLiteral("/org/wrenfold/DndExtract/%1_%2")
                 .arg(++serial)
                 .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    QTimer::singleShot(kArkLifetimeMs, this, [this] { deleteLater(); });
}

WFArkExtractor::~WFArkExtractor() {
    if (m_registered)
        QDBusConnection::sessionBus().unregisterObject(m_path);
}

bool WFArkExtractor::registerOnBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    m_registered = bus.registerObject(m_path, this, QDBusConnection::ExportScriptableSlots);
    return m_registered;
}

QString WFArkExtractor::serviceName() const {
    return QDBusConnection::sessionBus().baseService();
}

void WFArkExtractor::extractSelectedFilesTo(const QString &destination) {
    // The file manager blocks in this call; deliver() only schedules work.
    const QString folder = WFLocalDropFolder(destination, WFLocalHostName());
    if (folder.isEmpty())
        m_promise->refuse(destination);
    else
        m_promise->deliver(folder);
}

// The latest drag that offered XDS (main thread only). The source window is
// the same for every drag, so only the latest may clear its property.
static quint64 latestXdsDrag = 0;

static void clearXdsProperty();

WFPromiseMimeData::WFPromiseMimeData(std::shared_ptr<WFDragPromise> promise, WFArkExtractor *ark,
                                     bool offerXds, WFXdsPropertyReader reader)
    : m_promise(std::move(promise)), m_ark(ark), m_xds(offerXds), m_reader(std::move(reader)) {
    if (m_xds)
        m_serial = ++latestXdsDrag;
}

WFPromiseMimeData::~WFPromiseMimeData() {
    // The target has finished (or the drag was cancelled, or Qt stopped
    // waiting for the target): the URL it wrote names a folder of this user,
    // and no later target may read it as its name hint.
    if (m_xds && m_serial == latestXdsDrag)
        clearXdsProperty();
}

QStringList WFPromiseMimeData::formats() const {
    QStringList list;
    if (m_ark)
        list << WFArkServiceMime << WFArkPathMime;
    if (m_xds)
        list << WFXdsMime;
    // And what was set as plain data (the window's own row token).
    return list + QMimeData::formats();
}

bool WFPromiseMimeData::hasFormat(const QString &mimeType) const {
    return formats().contains(mimeType);
}

QByteArray WFPromiseMimeData::xdsReply() const {
    const QByteArray property = m_reader ? m_reader() : QByteArray();
    const QString folder = WFXdsDropFolder(property, WFLocalHostName());
    if (folder.isEmpty()) {
        m_promise->refuse(QString::fromUtf8(property));
        return QByteArrayLiteral("E");
    }
    // A repeated request for the same drag is answered as a success without a
    // second download.
    m_promise->deliver(folder);
    return QByteArrayLiteral("S");
}

QVariant WFPromiseMimeData::retrieveData(const QString &mimeType, QMetaType type) const {
    if (m_ark && mimeType == WFArkServiceMime)
        return m_ark->serviceName().toUtf8();
    if (m_ark && mimeType == WFArkPathMime)
        return m_ark->objectPath().toUtf8();
    if (m_xds && mimeType == WFXdsMime)
        return xdsReply();
    return QMimeData::retrieveData(mimeType, type);
}

#ifdef WF_HAVE_XCB
namespace {

xcb_window_t selectionOwner(xcb_connection_t *c, xcb_atom_t selection) {
    xcb_get_selection_owner_reply_t *r =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const xcb_window_t w = r ? r->owner : xcb_window_t(XCB_WINDOW_NONE);
    free(r);
    return w;
}

// Whether a window was made on this connection: its id comes from the range
// the server gave the connection.
bool ownWindow(xcb_connection_t *c, xcb_window_t w) {
    const xcb_setup_t *setup = xcb_get_setup(c);
    return w != XCB_WINDOW_NONE && (w & ~setup->resource_id_mask) == setup->resource_id_base;
}

// Qt's drag source window, as found owning the drag selection during one of
// our drags (Qt keeps one such window for the whole connection).
xcb_window_t sourceWindow = XCB_WINDOW_NONE;

} // namespace

static void clearXdsProperty() {
    xcb_connection_t *c = WFXcbConnection();
    if (!c || sourceWindow == XCB_WINDOW_NONE)
        return;
    xcb_delete_property(c, sourceWindow, WFXcbAtom(c, "XdndDirectSave0"));
    xcb_flush(c);
}

bool WFXdsAvailable() {
    return WFXcbConnection() != nullptr;
}

bool WFXdsBeginDrag(const QString &nameHint) {
    xcb_connection_t *c = WFXcbConnection();
    if (!c)
        return true;
    const xcb_atom_t selection = WFXcbAtom(c, "XdndSelection");
    xcb_window_t owner = selectionOwner(c, selection);
    if (!ownWindow(c, owner) && sourceWindow != XCB_WINDOW_NONE) {
        // Qt stamped its request with a time the server refused (one that
        // another program's event left ahead of the server's clock) while
        // the selection was gone or with another program. Our pointer grab
        // says this drag is the one running, so take it back as of now.
        xcb_generic_error_t *error = xcb_request_check(
            c, xcb_set_selection_owner_checked(c, sourceWindow, selection, XCB_CURRENT_TIME));
        free(error);
        owner = selectionOwner(c, selection);
    }
    if (!ownWindow(c, owner)) {
        clearXdsProperty();
        return false;
    }
    sourceWindow = owner;
    // GTK targets ask for exactly "text/plain"; a charset suffix fails there.
    QByteArray hint = nameHint.toUtf8();
    hint.replace('/', '_');
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, owner, WFXcbAtom(c, "XdndDirectSave0"),
                        WFXcbAtom(c, "text/plain"), 8, uint32_t(hint.size()), hint.constData());
    xcb_flush(c);
    return true;
}

QByteArray WFXdsReadProperty() {
    xcb_connection_t *c = WFXcbConnection();
    if (!c || sourceWindow == XCB_WINDOW_NONE)
        return QByteArray();
    xcb_get_property_reply_t *r =
        xcb_get_property_reply(c,
                               xcb_get_property(c, 0, sourceWindow, WFXcbAtom(c, "XdndDirectSave0"),
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
                               nullptr);
    QByteArray out;
    if (r && r->format == 8)
        out = QByteArray(static_cast<const char *>(xcb_get_property_value(r)),
                         xcb_get_property_value_length(r));
    free(r);
    return out;
}
#else
static void clearXdsProperty() {}
bool WFXdsAvailable() {
    return false;
}
bool WFXdsBeginDrag(const QString &) {
    return true;
}
QByteArray WFXdsReadProperty() {
    return QByteArray();
}
#endif
