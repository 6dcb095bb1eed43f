// WFWindow: the main window and its widgets. It builds them (the path bar,
// the filter field, the file table with its rows model, the status row, the
// toolbar, the transfers dock), places them by the content's frames, puts
// its saved frame, columns and toolbar state back and saves them as they
// change, and hands its widgets out. It decides nothing: what a widget's
// signal means is for the objects that own the window's state.
//
// Object names: "MainWindow"; "pathBar" (a WFPathBar), "filterField",
// "FileList" (the table), "IconView" (the icon view in its place), "spinner", "statusField",
// "accountField", "progressBar", "stopButton", "MainToolbar", "transferDock".
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QDockWidget;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QTimer;
class QAbstractItemView;
class QToolBar;
class WFContentView;
class WFIconView;
class WFElidedLabel;
class WFMainWindow;
class WFPathBar;
class WFSettings;
class WFSpinner;
class WFTableModel;
class WFTableView;
struct WFStatusWidgets;

class WFWindow : public QObject {
    Q_OBJECT
public:
    // Builds the window (not shown yet) with `menus` as its menu bar (taken
    // over) and its saved state; a close request goes to `shouldClose`.
    // `settings` is not owned.
    WFWindow(WFSettings *settings, QMenuBar *menus, std::function<bool()> shouldClose,
             QObject *parent = nullptr);
    // Deletes the window and everything in it.
    ~WFWindow() override;

    // Shows the window in front; from then on the columns share changes of
    // the table's width.
    void show();
    // Writes the frame, the columns and the toolbar's state now.
    void saveState() const;

    QMainWindow *window() const;
    WFPathBar *pathBar() const { return m_pathBar; }
    QLineEdit *filterField() const { return m_filter; }
    WFTableView *table() const { return m_table; }
    WFTableModel *model() const { return m_model; }
    WFIconView *iconView() const { return m_icons; }
    // The view of the rows shown: the icon view or the table, in one place;
    // both show one model with one selection.
    QAbstractItemView *shownView() const;
    bool iconsShown() const;
    // Shows the icon view (else the table) in that place; the focus goes
    // along.
    void setIconsShown(bool icons);
    // A name is being typed in either view.
    bool editing() const;
    QToolBar *toolbar() const { return m_toolbar; }
    QDockWidget *transferDock() const { return m_dock; }
    WFStatusWidgets statusWidgets() const;

    // Shows or hides the filter field; the path bar gives it its room.
    void setFilterShown(bool shown);
    // The Tab order once the transfers panel is in its dock: the path bar,
    // the filter, the table, the panel's own stops in its order, then the
    // status line's Stop button.
    void orderTabStops();
    // The columns' state came from the saved settings.
    bool headerRestored() const { return m_headerRestored; }
    // Starts saving shortly after the frame or a column changed (the
    // frame's moves and resizes are seen by the caller's event filter).
    void frameChanged();

private:
    void buildContent();
    void placeWindow();
    void restoreState();

    WFSettings *m_settings; // not owned
    WFMainWindow *m_window; // owned
    WFContentView *m_content = nullptr;
    WFPathBar *m_pathBar = nullptr;
    QLineEdit *m_filter = nullptr;
    WFTableView *m_table = nullptr;
    WFTableModel *m_model = nullptr; // a child of the table
    WFIconView *m_icons = nullptr;
    WFSpinner *m_spinner = nullptr;
    QLabel *m_status = nullptr;
    WFElidedLabel *m_account = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_stop = nullptr;
    QToolBar *m_toolbar = nullptr;
    QDockWidget *m_dock = nullptr;
    QTimer *m_autosave = nullptr; // saves the state shortly after it changes
    bool m_headerRestored = false;
};
