/*
 * Builds the window's runs from one shared context and answers for them as a group. No state of
 * its own is kept: active(), stopPressed() and stop() ask the runs afresh at each call, in a fixed
 * order. Leaving a session takes two steps, signingOut() while the lanes still run and signedOut()
 * once the session is gone.
 */
#include "ui/WFRuns.h"

#include "ui/WFDeleteRun.h"
#include "ui/WFEditRun.h"
#include "ui/WFEditRuns.h"
#include "ui/WFMoves.h"
#include "ui/WFOpenRun.h"
#include "ui/WFSaveBack.h"
#include "ui/WFWindowContext.h"

#include <QMessageBox>

// The edit run gets a raw pointer to the save-back, so m_saveBack is declared ahead of m_edit:
// built before it and destroyed after it.
WFRuns::WFRuns(const WFWindowContext &context, const QString &openCacheFolder,
               qint64 openCacheLimit, const QString &editFolder, int editQuietMs, QObject *parent)
    : QObject(parent), m_delete(std::make_unique<WFDeleteRun>(context)),
      m_open(std::make_unique<WFOpenRun>(context, openCacheFolder, openCacheLimit)),
      m_moves(std::make_unique<WFMoves>(context)), m_rename(std::make_unique<WFRenameRun>(context)),
      m_newFolder(std::make_unique<WFNewFolderRun>(context)),
      m_saveBack(std::make_unique<WFSaveBack>(context, editFolder, editQuietMs)),
      m_edit(std::make_unique<WFEditRun>(context, m_saveBack.get())) {}

WFRuns::~WFRuns() = default;

bool WFRuns::active() const {
    // Transfers are not among them: they run beside everything else.
    return m_delete->deleting() || m_open->active() || m_edit->active() || m_moves->relocating();
}

bool WFRuns::stopPressed() const {
    if (m_open->active())
        return m_open->stopPressed();
    if (m_edit->active())
        return m_edit->stopPressed();
    if (m_moves->relocating())
        return m_moves->stopPressed();
    return m_delete->stopPressed();
}

bool WFRuns::stop() {
    // A waiting delete gives way to a run that holds the window: with an open active and a delete
    // waiting, the open is stopped and the delete is left alone.
    if (m_delete->deleting() || (!active() && m_delete->waiting()))
        m_delete->stop();
    else if (m_open->active())
        m_open->stop();
    else if (m_edit->active())
        m_edit->stop();
    else if (m_moves->relocating())
        m_moves->stop();
    else
        return false;
    return true;
}

void WFRuns::signingOut() {
    m_open->signingOut();
    m_saveBack->clear();
}

void WFRuns::signedOut() {
    m_delete->signedOut();
    m_moves->signedOut();
    // Another sign-in may be another account: nothing more of these copies
    // goes anywhere.
    m_saveBack->forget();
}
