// WFRelocation: one batch of moves or copies on the service (a paste, or
// rows dropped on a folder), sent to the worker one item at a time. When a
// name is taken at the target it asks whether to keep both (the service
// picks a free name), skip the item or stop, optionally for all the items
// still to come. A folder is never sent into itself or into a folder inside
// it. Main thread only.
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

    // The taken-name question while it is shown, else null. Its buttons are
    // "Keep Both", "Skip", "Stop" in that order; its check box "Apply to
    // all" is shown while more items wait.
    QMessageBox *existsQuestion() const { return m_question; }

private:
    enum class Choice { Ask, KeepBoth, Skip };
    void sendNext();
    void send(bool autorename);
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
};
