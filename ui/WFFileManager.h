// WFFileManager: shows downloaded items in the desktop's file manager, the
// freedesktop way: org.freedesktop.FileManager1.ShowItems on the session
// bus (Dolphin, Nautilus, Nemo and Thunar answer it) opens the folder of
// each item with the item selected. Where no file manager answers (no bus,
// no such service, a refusal, no answer in time), each item's folder is
// opened with the desktop's default application instead. The window never
// waits for the file manager. Main thread only.
#pragma once

#include <QObject>
#include <QStringList>

class WFFileManager : public QObject {
    Q_OBJECT
public:
    explicit WFFileManager(QObject *parent = nullptr);

    // Shows these local items (absolute paths of files or folders). Returns
    // at once; finished() follows.
    void showItems(const QStringList &paths);

    // The addresses ShowItems gets for `paths`: file: URLs, percent-encoded.
    static QStringList itemUris(const QStringList &paths);
    // The folders the fallback opens for `paths`: each item's folder, once.
    static QStringList foldersOf(const QStringList &paths);

Q_SIGNALS:
    // Each showItems() ends with exactly one of these, later: true when the
    // file manager took the items, false when their folders were opened
    // instead (`opened` says whether every one of them could be).
    void finished(bool byFileManager, bool opened);

private:
    void openFolders(const QStringList &paths);
};
