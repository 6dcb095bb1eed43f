// WFEditRun: opening a file of the account for editing: Edit with the
// desktop's default application, Open With with one the user picks from
// those the desktop has for the file's type (WFOpenWithDialog). The file is
// downloaded (verified as every download) through a lane into a new slot of
// the edit folder, handed to the save-back (WFSaveBack), which watches it and
// sends what is saved in it, and opened. A file being edited already opens
// its copy again, with the changes it holds. The download holds the window
// until the copy is handed over; Stop ends it. Main thread only.
#pragma once

#include "model/WFEntry.h"
#include "ui/WFDesktopApps.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class WFOpenWithDialog;
class WFSaveBack;
struct WFDownloadResult;
struct WFWindowContext;

class WFEditRun : public QObject {
    Q_OBJECT
public:
    // `context` and `saveBack` are not owned and outlive the run.
    WFEditRun(const WFWindowContext &context, WFSaveBack *saveBack, QObject *parent = nullptr);

    bool active() const { return m_opening; }
    bool stopPressed() const { return m_stopPressed; }

    // Opens the file for editing with the desktop's default application.
    void edit(const WFEntry &entry);
    // Asks which application (a sheet on the window), then opens the file
    // for editing with it.
    void openWith(const WFEntry &entry);
    void stop();
    // Closes the question of Open With, when it is up, without an answer.
    void endSheet();

private:
    void start(const WFEntry &entry, const std::optional<WFDesktopApp> &app);
    void progress(double done, double total);
    void fetched(const WFDownloadResult &result);
    // Hands the copy to the application and ends the run.
    void launch(const QString &copy);
    void end();

    const WFWindowContext &m_ctx;
    WFSaveBack *m_saveBack;            // not owned
    WFEntry m_entry;                   // the file being opened
    std::optional<WFDesktopApp> m_app; // the chosen one; none: the default
    QString m_slot;                    // the slot it is downloaded into
    QPointer<WFOpenWithDialog> m_question;
    quint64 m_fetch = 0; // the lanes' download of it
    bool m_opening = false;
    bool m_stopPressed = false;
};
