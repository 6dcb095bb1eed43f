/*
 * Maps each typed setting onto a named entry of a QSettings store. Getters read entries through a
 * freshly opened store and turn missing or unusable values into a fallback, while setters write,
 * sync and then emit changed(). Single-entry setters share store(); entries that belong together
 * are written in one block of their own. The numeric settings are checked on reading as well as on
 * writing, because the file may hold values that no setter here stored.
 */
#include "worker/WFSettings.h"

#include <QSettings>

#include <algorithm>

namespace {
const QString kSavedLogin = QStringLiteral("SavedLogin");
const QString kDownloadFolder = QStringLiteral("DownloadFolder");
const QString kUploadFolder = QStringLiteral("UploadFolder");
const QString kLanes = QStringLiteral("Transfers/Requests");
const QString kOldLanes = QStringLiteral("Transfers/Lanes");
constexpr int kOldLanesDefault = 3;
const QString kDownloadLimit = QStringLiteral("Transfers/DownloadLimit");
const QString kUploadLimit = QStringLiteral("Transfers/UploadLimit");
const QString kGeometry = QStringLiteral("MainWindow/geometry");
const QString kState = QStringLiteral("MainWindow/state");
const QString kHeaderVersion = QStringLiteral("FileList/version");
const QString kHeaderColumns = QStringLiteral("FileList/columns");
const QString kHeader = QStringLiteral("FileList/header");
const QString kToolbar = QStringLiteral("MainToolbar/items");
const QString kShowDeleted = QStringLiteral("View/ShowDeleted");
const QString kViewMode = QStringLiteral("View/Mode");
} // namespace

WFSettings::WFSettings(QString file, QObject *parent) : QObject(parent), m_file(std::move(file)) {}

QString WFSettings::keyName(Key key) {
    // There is no default case, so a compiler with switch warnings on can report a Key added
    // without a name here.
    switch (key) {
    case Key::SavedLogin:
        return kSavedLogin;
    case Key::DownloadFolder:
        return kDownloadFolder;
    case Key::UploadFolder:
        return kUploadFolder;
    case Key::Lanes:
        return kLanes;
    case Key::WindowGeometry:
        return kGeometry;
    case Key::WindowState:
        return kState;
    case Key::TableHeader:
        return kHeader;
    case Key::ToolbarItems:
        return kToolbar;
    case Key::ShowDeleted:
        return kShowDeleted;
    case Key::ViewMode:
        return kViewMode;
    case Key::DownloadLimit:
        return kDownloadLimit;
    case Key::UploadLimit:
        return kUploadLimit;
    }
    return QString();
}

std::unique_ptr<QSettings> WFSettings::open() const {
    // The default constructor looks up the application's organization and name on each call, so
    // these must be set before the first getter or setter runs.
    if (m_file.isEmpty())
        return std::make_unique<QSettings>();
    return std::make_unique<QSettings>(m_file, QSettings::IniFormat);
}

// An invalid QVariant means remove the entry. An empty string is still a valid one, so setting an
// empty folder keeps the entry with an empty value.
void WFSettings::store(Key key, const QString &name, const QVariant &value) {
    {
        // The block closes this QSettings before the signal, so a directly connected slot that
        // reads the setting opens its own instance after the write.
        const std::unique_ptr<QSettings> s = open();
        if (value.isValid())
            s->setValue(name, value);
        else
            s->remove(name);
        s->sync();
    }
    Q_EMIT changed(key);
}

bool WFSettings::savedLogin() const {
    return open()->value(kSavedLogin).toBool();
}

void WFSettings::setSavedLogin(bool saved) {
    store(Key::SavedLogin, kSavedLogin, saved);
}

// Differs from setSavedLogin(false), after which hasSavedLogin() still returns true.
void WFSettings::removeSavedLogin() {
    store(Key::SavedLogin, kSavedLogin, QVariant());
}

bool WFSettings::hasSavedLogin() const {
    return open()->contains(kSavedLogin);
}

QString WFSettings::downloadFolder() const {
    return open()->value(kDownloadFolder).toString();
}

void WFSettings::setDownloadFolder(const QString &folder) {
    store(Key::DownloadFolder, kDownloadFolder, folder);
}

QString WFSettings::uploadFolder() const {
    return open()->value(kUploadFolder).toString();
}

void WFSettings::setUploadFolder(const QString &folder) {
    store(Key::UploadFolder, kUploadFolder, folder);
}

int WFSettings::lanes() const {
    const std::unique_ptr<QSettings> s = open();
    bool ok = false;
    int stored = 0;
    // Presence alone decides: an unreadable new entry gives the default without a look at the old
    // one.
    if (s->contains(kLanes)) {
        stored = s->value(kLanes).toInt(&ok);
    } else {
        stored = s->value(kOldLanes).toInt(&ok);
        // With the old entry alone, 5 gives 5, 40 is clamped to 16, and 3 or a missing value ends
        // at the default 8.
        ok = ok && stored != kOldLanesDefault;
    }
    if (!ok)
        return kLanesDefault;
    return std::clamp(stored, kLanesMin, kLanesMax);
}

void WFSettings::setLanes(int lanes) {
    // Storing also creates the new entry, so lanes() no longer consults the old one.
    store(Key::Lanes, kLanes, std::clamp(lanes, kLanesMin, kLanesMax));
}

int WFSettings::limit(const QString &name) const {
    bool ok = false;
    const int stored = open()->value(name).toInt(&ok);
    // Out-of-range values are dropped, not clamped as in lanes(): 1048576 is kept, but 1048577 and
    // -5 both read as 0.
    return ok && stored > 0 && stored <= kLimitMax ? stored : 0;
}

int WFSettings::downloadLimit() const {
    return limit(kDownloadLimit);
}

int WFSettings::uploadLimit() const {
    return limit(kUploadLimit);
}

void WFSettings::setDownloadLimit(int kibPerSecond) {
    store(Key::DownloadLimit, kDownloadLimit, std::clamp(kibPerSecond, 0, kLimitMax));
}

void WFSettings::setUploadLimit(int kibPerSecond) {
    store(Key::UploadLimit, kUploadLimit, std::clamp(kibPerSecond, 0, kLimitMax));
}

QByteArray WFSettings::windowGeometry() const {
    return open()->value(kGeometry).toByteArray();
}

QByteArray WFSettings::windowState() const {
    return open()->value(kState).toByteArray();
}

// Two store() calls would announce the geometry while the old state was still in the file. Here
// both are written before either signal.
void WFSettings::setWindow(const QByteArray &geometry, const QByteArray &state) {
    {
        const std::unique_ptr<QSettings> s = open();
        s->setValue(kGeometry, geometry);
        s->setValue(kState, state);
        s->sync();
    }
    Q_EMIT changed(Key::WindowGeometry);
    Q_EMIT changed(Key::WindowState);
}

QByteArray WFSettings::tableHeader(int version, int columns) const {
    const std::unique_ptr<QSettings> s = open();
    // A missing number reads as 0, so it cannot match a nonzero version or column count. A header
    // saved for 6 columns is refused when 7 are asked for.
    if (s->value(kHeaderVersion).toInt() != version || s->value(kHeaderColumns).toInt() != columns)
        return QByteArray();
    return s->value(kHeader).toByteArray();
}

void WFSettings::setTableHeader(int version, int columns, const QByteArray &state) {
    {
        const std::unique_ptr<QSettings> s = open();
        s->setValue(kHeaderVersion, version);
        s->setValue(kHeaderColumns, columns);
        s->setValue(kHeader, state);
        s->sync();
    }
    Q_EMIT changed(Key::TableHeader);
}

std::optional<QStringList> WFSettings::toolbarItems() const {
    const std::unique_ptr<QSettings> s = open();
    // Needed because toStringList() gives an empty list for a missing entry too.
    if (!s->contains(kToolbar))
        return std::nullopt;
    return s->value(kToolbar).toStringList();
}

void WFSettings::setToolbarItems(const QStringList &items) {
    store(Key::ToolbarItems, kToolbar, items);
}

bool WFSettings::showDeleted() const {
    return open()->value(kShowDeleted, false).toBool();
}

void WFSettings::setShowDeleted(bool show) {
    store(Key::ShowDeleted, kShowDeleted, show);
}

bool WFSettings::iconView() const {
    // The comparison is case-sensitive, so "Icons" reads as the list.
    return open()->value(kViewMode).toString() == QLatin1String("icons");
}

void WFSettings::setIconView(bool icons) {
    store(Key::ViewMode, kViewMode, icons ? QStringLiteral("icons") : QStringLiteral("list"));
}
