// WFSettings: every setting the program keeps between runs, in one place:
// each key's name in the settings file, its default and its range, with a
// typed getter and setter per setting and a signal when one changes.
//
// The settings live in the application's default QSettings (organization
// and application name of the QCoreApplication, usually
// ~/.config/Wrenfold/Wrenfold.conf), or in an INI file of the caller's
// choice (tests). Every getter and setter opens its own QSettings for the one
// use and lets it go: QSettings is reentrant but not thread-safe, and
// instances on the same file in different threads see each other's writes.
// So one WFSettings may be shared by the main thread and the worker's (which
// reads and writes the saved login there); it holds nothing that changes
// after construction. Setters write through at once (sync), so that another
// instance and the next run see the value.
//
// The keys, as they are stored:
//   "SavedLogin"          bool        a login was saved in the credential store
//                                     (tells a login that went missing from one that
//                                     never existed); removed at sign-out
//   "DownloadFolder"      QString     the last folder downloads were saved into
//   "UploadFolder"        QString     the folder of the last files or folder uploaded
//   "Transfers/Requests"  int 1..16   requests transfers keep in flight; 8 when missing
//                                     or not a number, or the older "Transfers/Lanes"
//                                     when that holds anything but its old default 3
//   "Transfers/DownloadLimit", "Transfers/UploadLimit"
//                         int KiB/s   speed limits shared by every transfer; 0 or
//                                     missing: no limit
//   "MainWindow/geometry" QByteArray  QWidget::saveGeometry of the main window
//   "MainWindow/state"    QByteArray  QMainWindow::saveState (toolbar, dock), versioned
//   "FileList/version", "FileList/columns", "FileList/header"
//                         int, int, QByteArray  the table header's saved state, with
//                                     the layout version and column count it belongs to
//   "MainToolbar/items"   QStringList the toolbar's items by identifier
//   "View/ShowDeleted"    bool        the table lists deleted items too; false when missing
//   "View/Mode"           QString     "icons" or "list": how the folder is shown; the
//                                     list when missing or anything else
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QSettings;

class WFSettings : public QObject {
    Q_OBJECT
public:
    enum class Key {
        SavedLogin,
        DownloadFolder,
        UploadFolder,
        Lanes,
        WindowGeometry,
        WindowState,
        TableHeader, // the version, column count and state together
        ToolbarItems,
        ShowDeleted,
        ViewMode,
        DownloadLimit,
        UploadLimit,
    };
    Q_ENUM(Key)

    // The range and default of the number of lanes, each one request in
    // flight.
    static constexpr int kLanesMin = 1;
    static constexpr int kLanesMax = 16;
    static constexpr int kLanesDefault = 8;
    // The highest speed limit that can be set, in KiB/s (1 GiB/s).
    static constexpr int kLimitMax = 1024 * 1024;

    // `file` empty: the application's default settings; else that INI file.
    explicit WFSettings(QString file = QString(), QObject *parent = nullptr);

    // The name of a key in the settings file (for TableHeader: the state's).
    static QString keyName(Key key);
    // The INI file given, or empty for the default settings.
    QString file() const { return m_file; }

    bool savedLogin() const; // false when missing
    void setSavedLogin(bool saved);
    void removeSavedLogin();
    bool hasSavedLogin() const;

    QString downloadFolder() const; // empty when missing
    void setDownloadFolder(const QString &folder);
    QString uploadFolder() const; // empty when missing
    void setUploadFolder(const QString &folder);

    // The stored number of lanes: the default when missing or not a whole
    // number, clamped to the range otherwise. Until a number is stored, an
    // old "Transfers/Lanes" carries over unless it is 3: every OK of the old
    // Preferences stored that default, so it says nothing of a choice.
    int lanes() const;
    // Stores `lanes` clamped to the range.
    void setLanes(int lanes);

    // The speed limits in KiB/s, 0 for none; a stored value outside
    // 0..kLimitMax or not a number reads as none.
    int downloadLimit() const;
    int uploadLimit() const;
    // Stores `kibPerSecond` clamped to 0..kLimitMax (0: no limit).
    void setDownloadLimit(int kibPerSecond);
    void setUploadLimit(int kibPerSecond);

    QByteArray windowGeometry() const; // empty when missing
    QByteArray windowState() const;
    // Both at once, as the window saves them.
    void setWindow(const QByteArray &geometry, const QByteArray &state);

    // The header state saved for this layout version and column count;
    // empty when none was, or it was saved for another layout.
    QByteArray tableHeader(int version, int columns) const;
    void setTableHeader(int version, int columns, const QByteArray &state);

    // The toolbar's items as the user left them; empty when never chosen
    // (an empty list chosen is a list).
    std::optional<QStringList> toolbarItems() const;
    void setToolbarItems(const QStringList &items);

    // View > Show Deleted Files.
    bool showDeleted() const;
    void setShowDeleted(bool show);
    // Whether the folder is shown as icons (else as the list).
    bool iconView() const;
    void setIconView(bool icons);

Q_SIGNALS:
    // A setter stored a value (or removed it). Emitted on the setter's
    // thread; receivers on another thread get it queued.
    void changed(WFSettings::Key key);

private:
    std::unique_ptr<QSettings> open() const;
    void store(Key key, const QString &name, const QVariant &value);
    int limit(const QString &name) const;

    const QString m_file;
};
