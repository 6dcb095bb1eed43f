// The choosers of local files and folders (upload, download, a version's
// download): one set-up for all of them, so that each opens in the folder
// it was last left in (else the desktop's Downloads folder, else the home
// folder), with the program's own button texts, and, in Qt's own dialog
// where the desktop offers none, with the columns of its list shown whole.
#pragma once

#include <QString>

class QFileDialog;
class QWidget;

// A new chooser, window-modal on `parent` once opened with open(), deleted
// when closed: of existing files, or (with `folders`) of one folder, titled
// `title`, its accept button saying `accept`, opening in `last` when that
// is a folder.
QFileDialog *WFNewChooser(QWidget *parent, const QString &objectName, bool folders,
                          const QString &accept, const QString &title, const QString &last);

// The folder a chooser opens in for `last` (see above).
QString WFChooserStartFolder(const QString &last);
