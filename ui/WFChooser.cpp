/*
 * Sets up the file dialogs for picking local files or one folder. The start folder is worked out
 * first from the last one used, then titles and button texts are put in, and the columns of the
 * dialog's list are fitted last. The dialog is returned unopened, for the caller to connect and
 * open.
 */
#include "ui/WFChooser.h"

#include "model/WFText.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QStandardPaths>
#include <QTreeView>

namespace {

// The chooser's own list shows its columns whole: sizes, kinds and dates fit
// their texts, the name takes the rest.
void fitColumns(QFileDialog *dialog) {
    // Looked up by the name Qt gives the list inside its own dialog; where there is none, nothing
    // is changed.
    auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!view)
        return;
    QHeaderView *header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must follow the call for all columns, which would otherwise overwrite it.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
}

} // namespace

QString WFChooserStartFolder(const QString &last) {
    // A folder deleted since the last time fails this test, and the search goes on.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return QFileInfo(downloads).isDir() ? downloads : QDir::homePath();
}

QFileDialog *WFNewChooser(QWidget *parent, const QString &objectName, bool folders,
                          const QString &accept, const QString &title, const QString &last) {
    auto *dialog = new QFileDialog(parent);
    dialog->setObjectName(objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (folders) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        // Several files can be picked at once.
        dialog->setFileMode(QFileDialog::ExistingFiles);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
    }
    dialog->setWindowTitle(title);
    dialog->setDirectory(WFChooserStartFolder(last));
    dialog->setLabelText(QFileDialog::Accept, accept);
    dialog->setLabelText(QFileDialog::Reject, WFText("button.cancel"));
    fitColumns(dialog);
    return dialog;
}
