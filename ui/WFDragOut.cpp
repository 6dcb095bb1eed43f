#include "ui/WFDragOut.h"

#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>

#ifdef WF_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

#include <cstdlib>
#include <cstring>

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
    if (used_ || folder.isEmpty())
        return false;
    used_ = true;
    if (fn_)
        fn_(folder);
    return true;
}

WFArkExtractor::WFArkExtractor(std::shared_ptr<WFDragPromise> promise, QObject *parent)
    : QObject(parent), promise_(std::move(promise)) {
    // The path is in the drag data anyway; a random one keeps other programs
    // on the bus from guessing the object of a drag they never saw.
    static int serial = 0;
    path_ = QStringLiteral("/org/wrenfold/DndExtract/%1_%2")
                .arg(++serial)
                .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    QTimer::singleShot(kArkLifetimeMs, this, [this] { deleteLater(); });
}

WFArkExtractor::~WFArkExtractor() {
    if (registered_)
        QDBusConnection::sessionBus().unregisterObject(path_);
}

bool WFArkExtractor::registerOnBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    registered_ = bus.registerObject(path_, this, QDBusConnection::ExportScriptableSlots);
    return registered_;
}

QString WFArkExtractor::serviceName() const {
    return QDBusConnection::sessionBus().baseService();
}

void WFArkExtractor::extractSelectedFilesTo(const QString &destination) {
    // The file manager blocks in this call; deliver() only schedules work.
    promise_->deliver(WFLocalDropFolder(destination, WFLocalHostName()));
}

WFPromiseMimeData::WFPromiseMimeData(std::shared_ptr<WFDragPromise> promise, WFArkExtractor *ark,
                                     bool offerXds, WFXdsPropertyReader reader)
    : promise_(std::move(promise)), ark_(ark), xds_(offerXds), reader_(std::move(reader)) {}

QStringList WFPromiseMimeData::formats() const {
    QStringList list;
    if (ark_)
        list << WFArkServiceMime << WFArkPathMime;
    if (xds_)
        list << WFXdsMime;
    return list;
}

bool WFPromiseMimeData::hasFormat(const QString &mimeType) const {
    return formats().contains(mimeType);
}

QByteArray WFPromiseMimeData::xdsReply() const {
    const QString folder = WFXdsDropFolder(reader_ ? reader_() : QByteArray(), WFLocalHostName());
    if (folder.isEmpty())
        return QByteArrayLiteral("E");
    // A repeated request for the same drag is answered as a success without a
    // second download.
    promise_->deliver(folder);
    return QByteArrayLiteral("S");
}

QVariant WFPromiseMimeData::retrieveData(const QString &mimeType, QMetaType) const {
    if (ark_ && mimeType == WFArkServiceMime)
        return ark_->serviceName().toUtf8();
    if (ark_ && mimeType == WFArkPathMime)
        return ark_->objectPath().toUtf8();
    if (xds_ && mimeType == WFXdsMime)
        return xdsReply();
    return QVariant();
}

#ifdef WF_HAVE_XCB
namespace {

xcb_connection_t *x11() {
    auto *app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name) {
    xcb_intern_atom_reply_t *r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

xcb_window_t selectionOwner(xcb_connection_t *c) {
    const xcb_atom_t sel = atom(c, "XdndSelection");
    xcb_get_selection_owner_reply_t *r =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, sel), nullptr);
    const xcb_window_t w = r ? r->owner : xcb_window_t(XCB_WINDOW_NONE);
    free(r);
    return w;
}

} // namespace

bool WFXdsAvailable() {
    return x11() != nullptr;
}

bool WFXdsSetNameHint(const QString &name) {
    xcb_connection_t *c = x11();
    if (!c)
        return false;
    const xcb_window_t owner = selectionOwner(c);
    if (owner == XCB_WINDOW_NONE)
        return false;
    // GTK targets ask for exactly "text/plain"; a charset suffix fails there.
    QByteArray hint = name.toUtf8();
    hint.replace('/', '_');
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, owner, atom(c, "XdndDirectSave0"),
                        atom(c, "text/plain"), 8, uint32_t(hint.size()), hint.constData());
    xcb_flush(c);
    return true;
}

QByteArray WFXdsReadProperty() {
    xcb_connection_t *c = x11();
    if (!c)
        return QByteArray();
    const xcb_window_t owner = selectionOwner(c);
    if (owner == XCB_WINDOW_NONE)
        return QByteArray();
    xcb_get_property_reply_t *r =
        xcb_get_property_reply(c,
                               xcb_get_property(c, 0, owner, atom(c, "XdndDirectSave0"),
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
bool WFXdsAvailable() {
    return false;
}
bool WFXdsSetNameHint(const QString &) {
    return false;
}
QByteArray WFXdsReadProperty() {
    return QByteArray();
}
#endif
