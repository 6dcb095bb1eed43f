/*
 * Turns a file name into an icon in two steps: WFIconTypeKey reduces the name to a short key, and
 * WFIconForTypeKey tries theme names for that key from the most specific to the most general
 * before a bundled image. WFPrepareIconTheme should run first, since the theme lookups depend on
 * the theme it may select.
 */
#include "ui/WFFileIcons.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

static const QString kFolderKey = QStringLiteral("/folder");

// Kept at global scope because Q_INIT_RESOURCE cannot be used inside a namespace. The icon
// functions call it too, so the bundled images do not depend on WFPrepareIconTheme.
static void initBundledIcons() {
    Q_INIT_RESOURCE(wf_ui_icons);
}

void WFPrepareIconTheme() {
    static bool done = false;
    if (done)
        return;
    done = true;
    initBundledIcons();
    const QString theme = QIcon::themeName();
    if (theme.isEmpty() || theme == QLatin1String("hicolor")) {
        QStringList paths = QIcon::themeSearchPaths();
        if (!paths.contains(QStringLiteral("/usr/share/icons")))
            paths.append(QStringLiteral("/usr/share/icons"));
        QIcon::setThemeSearchPaths(paths);
        if (QFileInfo::exists(QStringLiteral("/usr/share/icons/Adwaita/index.theme")))
            QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
}

QString WFIconTypeKey(bool folder, const QString &name) {
    if (folder)
        return kFolderKey;
    // "docs/Report.PDF" gives "pdf", "a.tar.gz" gives "gz", and "v1.2/README" gives an empty key
    // because its dot is outside the last component.
    const QString last = name.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : last.mid(dot + 1).toLower();
}

static QIcon themed(const QString &name) {
    if (name.isEmpty())
        return QIcon();
    QIcon icon = QIcon::fromTheme(name);
    return icon.isNull() ? QIcon() : icon;
}

QIcon WFFolderIcon() {
    initBundledIcons();
    QIcon icon = themed(QStringLiteral("folder"));
    return icon.isNull() ? QIcon(QStringLiteral(":/wf/icons/folder.png")) : icon;
}

QIcon WFIconForTypeKey(const QString &key) {
    if (key == kFolderKey)
        return WFFolderIcon();
    initBundledIcons();
    QIcon icon;
    if (!key.isEmpty()) {
        static const QMimeDatabase db;
        const QMimeType mt =
            db.mimeTypeForFile(QStringLiteral("x.") + key, QMimeDatabase::MatchExtension);
        // An unknown extension yields the default type, which is skipped so that the generic icons
        // below apply.
        if (mt.isValid() && !mt.isDefault()) {
            icon = themed(mt.iconName());
            if (icon.isNull())
                icon = themed(mt.genericIconName());
        }
    }
    if (icon.isNull())
        icon = themed(QStringLiteral("application-x-generic"));
    if (icon.isNull())
        icon = themed(QStringLiteral("text-x-generic"));
    if (icon.isNull())
        icon = QIcon(QStringLiteral(":/wf/icons/file.png"));
    return icon;
}
