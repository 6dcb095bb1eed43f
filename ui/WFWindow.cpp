#include "ui/WFWindow.h"

#include "model/WFText.h"
#include "ui/WFIconView.h"
#include "ui/WFPathBar.h"
#include "ui/WFSheetSupport.h"
#include "ui/WFStatusLine.h"
#include "ui/WFTable.h"
#include "ui/WFWindowWidgets.h"
#include "worker/WFSettings.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolBar>

namespace {

// Layout version of the saved table header; a saved state of another version
// or column count is ignored.
constexpr int kHeaderLayoutVersion = 1;
constexpr int kWindowStateVersion = 1;

// The frames of the path bar, and of it and the filter field while the
// field is shown, at the content's design size of 680 by 420.
const QRect kPathBarFrame(6, 392, 668, 24);
const QRect kPathBarBesideFilter(6, 392, 462, 24);
const QRect kFilterFrame(474, 392, 200, 24);
// The table's, and the icon view's in its place.
const QRect kViewFrame(-1, 24, 682, 364);

QFont sizedFont(int pixels) {
    QFont f = QApplication::font();
    f.setPixelSize(pixels);
    return f;
}

WFElidedLabel *labelIn(WFContentView *parent, const QRect &frame, int mask) {
    auto *label = new WFElidedLabel;
    label->setFont(sizedFont(11));
    label->setAutoFillBackground(false);
    parent->place(label, frame, mask);
    return label;
}

// The width of the widest date the modified column shows in this locale (the
// month names differ in length), with the cell's margins.
int dateColumnWidth(const QFontMetrics &fm, const QString &format) {
    const QLocale locale;
    int widest = 0;
    for (int month = 1; month <= 12; ++month) {
        const QDateTime sample(QDate(2024, month, 28), QTime(23, 58));
        widest = std::max(widest, fm.horizontalAdvance(locale.toString(sample, format)));
    }
    return widest + 2 * fm.averageCharWidth() + 8;
}

} // namespace

WFWindow::WFWindow(WFSettings *settings, QMenuBar *menus, std::function<bool()> shouldClose,
                   QObject *parent)
    : QObject(parent), m_settings(settings), m_window(new WFMainWindow(std::move(shouldClose))) {
    m_window->setObjectName(QStringLiteral("MainWindow"));
    m_window->setWindowTitle(QStringLiteral("Wrenfold"));
    m_window->setContextMenuPolicy(Qt::NoContextMenu);
    if (menus) {
        //% "Menu bar"
        menus->setAccessibleName(WFText("a11y.menubar"));
        m_window->setMenuBar(menus);
    }
    buildContent();

    m_toolbar = new QToolBar;
    m_toolbar->setObjectName(QStringLiteral("MainToolbar"));
    //% "Toolbar"
    m_toolbar->setWindowTitle(WFText("a11y.toolbar"));
    m_toolbar->setAccessibleName(WFText("a11y.toolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setIconSize(QSize(32, 32));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_window->addToolBar(Qt::TopToolBarArea, m_toolbar);

    // Made with the window, so that its saved state (shown, height) applies;
    // the panel comes with the transfer queue.
    m_dock = new QDockWidget(WFText("panel.title"), m_window);
    m_dock->setObjectName(QStringLiteral("transferDock"));
    m_dock->setFeatures(QDockWidget::DockWidgetClosable);
    m_dock->setAllowedAreas(Qt::BottomDockWidgetArea);
    m_window->addDockWidget(Qt::BottomDockWidgetArea, m_dock);
    m_dock->hide();
    QAction *toggle = m_dock->toggleViewAction();
    toggle->setObjectName(QStringLiteral("menu.transfers"));
    //% "&Transfers"
    toggle->setText(WFText("menu.transfers"));
    toggle->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));

    placeWindow();
    restoreState();
    // The frame and the columns are saved as they change (and at the end), so
    // that a program that is killed still comes back as the user left it.
    m_autosave = new QTimer(this);
    m_autosave->setSingleShot(true);
    m_autosave->setInterval(1000);
    connect(m_autosave, &QTimer::timeout, this, [this] { saveState(); });
    connect(m_table->horizontalHeader(), &QHeaderView::sectionResized, m_autosave,
            qOverload<>(&QTimer::start));

    // Dates are never cut: the column is at least as wide as the widest.
    m_table->setColumnMinimum(WFColumnModified,
                              dateColumnWidth(QFontMetrics(m_table->font()), WFDateTimeFormat()));
    shownView()->setFocus();
}

WFWindow::~WFWindow() {
    delete m_window;
}

QMainWindow *WFWindow::window() const {
    return m_window;
}

void WFWindow::buildContent() {
    m_content = new WFContentView(QSize(680, 420));
    m_content->setMinimumSize(480, 280);
    m_window->setCentralWidget(m_content);

    m_pathBar = new WFPathBar;
    m_pathBar->setObjectName(QStringLiteral("pathBar"));
    m_content->place(m_pathBar, kPathBarFrame, WFWidthSizable | WFBottomMarginFlexible);
    m_filter = new QLineEdit;
    m_filter->setObjectName(QStringLiteral("filterField"));
    //% "Filter this folder; Enter searches your Dropbox"
    m_filter->setPlaceholderText(WFText("filter.placeholder"));
    // Read out by their purpose: the texts shown are not always there.
    //% "Filter"
    m_filter->setAccessibleName(WFText("a11y.filter"));
    m_filter->setAccessibleDescription(WFText("filter.placeholder"));
    m_filter->setClearButtonEnabled(true);
    m_content->place(m_filter, kFilterFrame, WFLeftMarginFlexible | WFBottomMarginFlexible);
    m_filter->hide();

    m_table = new WFTableView;
    m_table->setObjectName(QStringLiteral("FileList"));
    m_table->setFrameShape(QFrame::StyledPanel);
    m_table->setFont(sizedFont(12));
    //% "Files"
    m_table->setAccessibleName(WFText("a11y.table"));
    //% "The items of the folder shown. Type the first letters of a name to select it; Return
    //% opens it."
    m_table->setAccessibleDescription(WFText("a11y.table.info"));
    m_content->place(m_table, kViewFrame, WFWidthSizable | WFHeightSizable);
    m_model = new WFTableModel(m_table);
    m_table->setTableModel(m_model);
    QHeaderView *header = m_table->horizontalHeader();
    const int widths[kTableColumnCount] = {20, 290, 80, 120, 130, 160};
    for (int c = 0; c < kTableColumnCount; ++c)
        header->resizeSection(c, widths[c]);
    // Where a match is: shown for search matches only.
    m_table->setColumnHidden(WFColumnFolder, true);
    header->setSectionResizeMode(WFColumnIcon, QHeaderView::Fixed);
    header->setSortIndicator(WFColumnName, Qt::AscendingOrder);
    header->setSortIndicatorShown(true);
    m_table->setSortingEnabled(true);
    m_icons = new WFIconView(m_table);
    m_icons->setObjectName(QStringLiteral("IconView"));
    m_icons->setFrameShape(QFrame::StyledPanel);
    m_icons->setFont(sizedFont(12));
    m_icons->setAccessibleName(WFText("a11y.table"));
    m_icons->setAccessibleDescription(WFText("a11y.table.info"));
    m_content->place(m_icons, kViewFrame, WFWidthSizable | WFHeightSizable);
    m_icons->hide();

    m_spinner = new WFSpinner;
    m_spinner->setObjectName(QStringLiteral("spinner"));
    //% "Working"
    m_spinner->setAccessibleName(WFText("a11y.spinner"));
    m_content->place(m_spinner, QRect(8, 4, 16, 16), WFResizeNone);
    m_status = labelIn(m_content, QRect(28, 4, 420, 16), WFWidthSizable);
    m_status->setObjectName(QStringLiteral("statusField"));
    m_account = labelIn(m_content, QRect(672, 4, 0, 16), WFLeftMarginFlexible);
    m_account->setObjectName(QStringLiteral("accountField"));
    m_account->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 1000);
    //% "Progress"
    m_progress->setAccessibleName(WFText("a11y.progress"));
    //% "How much of the command or of the transfers is done"
    m_progress->setAccessibleDescription(WFText("a11y.progress.info"));
    m_content->place(m_progress, QRect(456, 5, 130, 12), WFLeftMarginFlexible);
    //% "&Stop"
    m_stop = new QPushButton(WFText("button.stop"));
    m_stop->setObjectName(QStringLiteral("stopButton"));
    m_stop->setFont(sizedFont(9));
    //% "Stops what runs: a delete, an open, a move or copy, the transfers, or a listing"
    m_stop->setAccessibleDescription(WFText("a11y.stop.info"));
    m_content->place(m_stop, QRect(592, 3, 64, 18), WFLeftMarginFlexible);
}

void WFWindow::placeWindow() {
    // The content area is at least 680 by 420, whatever the menu bar and
    // toolbar take; the window opens as large as fits the screen up to
    // about 1000 by 650.
    m_window->resize(680, 420);
    m_window->layout()->activate();
    const QSize chrome = m_window->size() - m_content->size();
    m_window->setMinimumSize(QSize(480, 280) + chrome);
    const QRect screen =
        m_window->screen() ? m_window->screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    const QSize size = WFInitialWindowSize(screen.size()).expandedTo(m_window->minimumSize());
    m_window->resize(size);
    m_window->layout()->activate();
    m_window->move(screen.topLeft() + QPoint(std::max(0, (screen.width() - size.width()) / 2),
                                             std::max(0, (screen.height() - size.height()) / 2)));
}

WFStatusWidgets WFWindow::statusWidgets() const {
    WFStatusWidgets w;
    w.content = m_content;
    w.status = m_status;
    w.account = m_account;
    w.spinner = m_spinner;
    w.progress = m_progress;
    w.stop = m_stop;
    return w;
}

void WFWindow::show() {
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // Only now do the views have their final sizes (hidden widgets get
    // their resize events when shown): from here the columns share changes
    // of the table's width.
    m_table->startUniformResizing(!m_headerRestored);
}

void WFWindow::orderTabStops() {
    // The table and the icon view are one stop: only the one shown takes it.
    QWidget::setTabOrder(m_table, m_icons);
    QWidget *last = m_icons;
    if (QWidget *panel = m_dock->widget()) {
        // The panel's stops in the order the panel gave them, moved behind
        // the table one after the other.
        QList<QWidget *> stops;
        for (QWidget *w = panel->nextInFocusChain(); w != panel && panel->isAncestorOf(w);
             w = w->nextInFocusChain())
            if (w->focusPolicy() & Qt::TabFocus)
                stops.append(w);
        for (QWidget *w : std::as_const(stops)) {
            QWidget::setTabOrder(last, w);
            last = w;
        }
    }
    QWidget::setTabOrder(last, m_stop);
}

QAbstractItemView *WFWindow::shownView() const {
    if (iconsShown())
        return m_icons;
    return m_table;
}

bool WFWindow::iconsShown() const {
    return !m_icons->isHidden();
}

void WFWindow::setIconsShown(bool icons) {
    if (icons == iconsShown())
        return;
    QAbstractItemView *from = shownView();
    QAbstractItemView *to = icons ? static_cast<QAbstractItemView *>(m_icons) : m_table;
    // The focus moves before the view it was in is hidden: a view that
    // loses it by being hidden moves its current row on, as a Tab would,
    // and the selection with it.
    to->show();
    if (from->hasFocus())
        to->setFocus();
    from->hide();
}

bool WFWindow::editing() const {
    return m_table->isEditing() || m_icons->isEditing();
}

void WFWindow::setFilterShown(bool shown) {
    m_content->setFrame(m_pathBar, shown ? kPathBarBesideFilter : kPathBarFrame);
    m_filter->setVisible(shown);
}

void WFWindow::frameChanged() {
    m_autosave->start();
}

void WFWindow::saveState() const {
    m_settings->setWindow(m_window->saveGeometry(), m_window->saveState(kWindowStateVersion));
    m_settings->setTableHeader(kHeaderLayoutVersion, kTableColumnCount,
                               m_table->horizontalHeader()->saveState());
}

void WFWindow::restoreState() {
    const QByteArray geometry = m_settings->windowGeometry();
    if (!geometry.isEmpty())
        m_window->restoreGeometry(geometry);
    const QByteArray state = m_settings->windowState();
    if (!state.isEmpty())
        m_window->restoreState(state, kWindowStateVersion);
    QHeaderView *header = m_table->horizontalHeader();
    const QByteArray saved = m_settings->tableHeader(kHeaderLayoutVersion, kTableColumnCount);
    if (!saved.isEmpty())
        m_headerRestored = header->restoreState(saved);
    header->setSectionsMovable(false);
    header->setSectionResizeMode(WFColumnIcon, QHeaderView::Fixed);
    header->resizeSection(WFColumnIcon, 20);
    // A state saved while matches were shown must not show their column.
    header->setSectionHidden(WFColumnFolder, true);
    // The header's saved state carries a sort indicator, but every launch
    // starts sorted by name, ascending.
    header->setSortIndicator(WFColumnName, Qt::AscendingOrder);
    setIconsShown(m_settings->iconView());
}
