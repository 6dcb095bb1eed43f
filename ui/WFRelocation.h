// WFRelocation: one batch of moves or copies on the service (a paste, or
// rows dropped on a folder), sent to the worker one item at a time. When a
// name is taken at the target it asks whether to keep both (the service
// picks a free name), skip the item or stop, optionally for all the items
// still to come. A copy into the folder the item is in is made beside it
// under a copy's name, as the file managers do ("name (copy).ext", then
// "name (copy 2).ext" and on), the first one that no item there has and
// the service takes. A folder is never sent into itself or into a folder
// inside it. Main thread only.
#pragma once

#include "model/WFEntry.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include "worker/WFResults.h"

#include <functional>

class QMessageBox;
class QWidget;
class WFWorker;

// What a batch reports, on the main thread.
class WFRelocationDelegate {
public:
    // Before each item is sent: the status text and the fraction done.
    virtual void relocationStatus(const QString &status, double fraction) = 0;
    // Once at the end of every batch: copy or move, the items done as they
    // were (`sources`) and as they are now at their new place (`arrived`,
    // one for each; the item itself when it was there already), whether the
    // batch was stopped (by the user or a question), the failure lines, and
    // whether the service refused the credentials.
    virtual void relocationFinished(bool copy, const WFEntryList &sources,
                                    const WFEntryList &arrived, bool cancelled,
                                    const QStringList &failures, bool refused) = 0;

protected:
    ~WFRelocationDelegate() = default;
};

// The name of copy `number` of an item named `name` beside it: "name
// (copy).ext" for 1, "name (copy 2).ext" for 2 and on, in the window's
// language; the extension (as a rename leaves it) stays at the end, a
// folder's name is copied whole.
QString WFCopyName(const QString &name, bool folder, int number);
// The first copy name for `name` that none of `taken` has (compared as the
// service compares names), numbered from `*number` on (from after the copy
// that `name` is, when it is one, and from 1 when `*number` is below 1);
// `*number` is set to the number used.
QString WFFreeCopyName(const QString &name, bool folder, const QStringList &taken, int *number);

// True when moving (or copying) the item at `path` into `folder` would put a
// folder inside itself: `folder` is the item's path or lies below it (names
// compared as the service does, without regard to case).
bool WFIntoItself(const WFEntry &item, const QString &folder);

class WFRelocation : public QObject {
    Q_OBJECT
public:
    // None of the three is owned; `window` carries the question.
    WFRelocation(WFRelocationDelegate *delegate, WFWorker *worker, QWidget *window,
                 QObject *parent = nullptr);
    ~WFRelocation() override;

    bool active() const { return m_total > 0; }
    bool copying() const { return m_copy; }
    QString target() const { return m_target; }

    // Starts a batch of `items` into `folder` ("" is the root); nothing when
    // a batch is active or there are no items.
    void begin(const WFEntryList &items, const QString &folder, bool copy);
    // Ends the batch once the item at the worker has come back.
    void cancel();

    // The worker's answer for the item sent (the controller passes it on).
    void workerDidRelocate(const WFRelocationResult &result);

    // Asks for the user's attention before the question.
    void setAttentionRequester(std::function<void()> fn) { m_attention = std::move(fn); }
    // The names known to be taken in a folder (the rows of the folder
    // shown), which copy names beside an item leave out; the service
    // refuses any other taken one, and the next number is tried.
    void setTakenNames(std::function<QStringList(const QString &folder)> fn) {
        m_takenNames = std::move(fn);
    }

    // The taken-name question while it is shown, else null. Its buttons are
    // "Keep Both", "Skip", "Stop" in that order; its check box "Apply to
    // all" is shown while more items wait. Escape (or its close button)
    // skips that one item.
    QMessageBox *existsQuestion() const { return m_question; }

private:
    enum class Choice { Ask, KeepBoth, Skip };
    void sendNext();
    void send(bool autorename);
    void sendCopyBeside(int number);
    void advance();
    void finish();
    void ask();
    void answered(int code, bool all);

    WFRelocationDelegate *m_delegate;
    WFWorker *m_worker;
    QPointer<QWidget> m_window;
    WFEntryList m_items; // the first one is at the worker or asked about
    QString m_target;
    WFEntryList m_sources; // the items done, as they were
    WFEntryList m_arrived; // and as they are now
    QStringList m_failures;
    int m_total = 0;
    bool m_copy = false;
    bool m_cancelled = false;
    bool m_refused = false;
    bool m_waiting = false; // an item is at the worker
    Choice m_forAll = Choice::Ask;
    QPointer<QMessageBox> m_question;
    std::function<void()> m_attention;
    std::function<QStringList(const QString &)> m_takenNames;
    // The copy beside its item at the worker: its name and number.
    QString m_copyName;
    int m_copyNumber = 0;
};
