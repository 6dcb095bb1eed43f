// File-type icons for the table, from the desktop's icon theme with icons
// bundled in the program as the last fallback.
#pragma once

#include <QIcon>
#include <QString>

// Makes the icon theme usable where Qt finds none (no desktop, offscreen, or a
// bare hicolor theme): adds /usr/share/icons to the search paths and picks
// Adwaita when it is installed. Call once on the main thread after the
// application object exists; later calls do nothing.
void WFPrepareIconTheme();

// The cache key of an entry's icon: a fixed key for folders (it contains a
// slash, so no extension can collide with it), else the lowercased extension
// of the name's last component, possibly empty.
QString WFIconTypeKey(bool folder, const QString &name);

// The icon for a type key from WFIconTypeKey: the theme's icon of the MIME
// type of that extension, then its generic icon, then the generic file icon,
// then the bundled one. Uncached; callers keep their own cache. Never null.
QIcon WFIconForTypeKey(const QString &typeKey);

// The folder icon: the theme's "folder", else the bundled one. Never null.
QIcon WFFolderIcon();
