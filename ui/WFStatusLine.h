// WFStatusLine: the row at the bottom of the window, the one owner of what
// it says: the status text (dark red, with the text as tool tip, for a
// failure), the outcome of a command waiting to be shown with the next count
// of items ("3 files uploaded  /  12 items"), the spinner while the window
// waits for a request, the account line at the right, and the controls of a
// run (the progress bar and the stop button), which take the account line's
// place while they are shown; a failure takes the account line's room too,
// so that it is read whole. While transfers run, their totals follow the
// text. The widgets are the window's; this object only fills and places
// them. Main thread only.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class WFContentView;
class WFElidedLabel;
class WFSpinner;

// The outcome line of a run or a batch, led by the word for a stop when it
// was stopped before its end.
QString WFOutcomeText(const QString &text, bool cancelled);

// The widgets of the row, as the window made them.
struct WFStatusWidgets {
    WFContentView *content = nullptr; // places them
    QLabel *status = nullptr;
    WFElidedLabel *account = nullptr;
    WFSpinner *spinner = nullptr;
    QProgressBar *progress = nullptr;
    QPushButton *stop = nullptr;
};

class WFStatusLine : public QObject {
    Q_OBJECT
public:
    explicit WFStatusLine(const WFStatusWidgets &widgets, QObject *parent = nullptr);

    // The status text; `error` colours it and puts it in the tool tip.
    void set(const QString &text, bool error = false);
    QString text() const { return m_text; }
    // Shows the text again (the transfers' totals changed).
    void refresh();
    // What follows the text while transfers run; empty when none do.
    void setSuffix(std::function<QString()> suffix) { m_suffix = std::move(suffix); }

    // An outcome to lead the next count ("outcome  /  count"); null clears it.
    void setOutcome(const QString &text) { m_outcome = text; }
    bool hasOutcome() const { return !m_outcome.isNull(); }
    // Shows `count` (the items shown), led by the waiting outcome, which is
    // then used up. With `quiet` (the rows changed by themselves) the count
    // only replaces an earlier count (keeping the outcome it follows), not a
    // message the user still reads.
    void showCount(const QString &count, bool quiet = false);

    // The window waits for a request: the spinner turns.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

    // The account line ("" clears it).
    void setAccount(const QString &line);
    QString account() const;

    // The run controls (progress bar and stop button), and the bar at
    // `fraction` of its length (1 at most; below 0 it runs without an end).
    void setControlsShown(bool shown);
    bool controlsShown() const { return m_controls; }
    void showProgress(double fraction);
    // The bar at `done` of `total` steps.
    void showSteps(int done, int total);
    // The stop button alone, without the bar (a listing that takes a while).
    void setStopShown(bool shown);
    void setStopEnabled(bool enabled);

    // Places the account line and the status text in the row: the account
    // takes the room its text needs at the right, up to half the row; while
    // the controls show, the status text ends where they begin; a failure
    // has the row to itself.
    void layout();

Q_SIGNALS:
    void stopClicked();

private:
    WFStatusWidgets m_w;
    QString m_text;
    bool m_error = false;
    QString m_outcome;      // null when none waits
    QString m_shownOutcome; // the outcome that leads the count shown; null when none
    QString m_lastCount;    // the last count shown
    std::function<QString()> m_suffix;
    bool m_busy = false;
    bool m_controls = false;
    bool m_controlsSet = false; // set once at least
};
