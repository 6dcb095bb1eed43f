#include "ui/WFPathBar.h"

#include "model/WFText.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolButton>

#include <algorithm>

namespace {
const char *const kPathProperty = "wfPath";
const char *const kHighlightProperty = "dropHighlight";
const QString kSeparator = QStringLiteral("\u203A");

// Button and menu texts take "&" as a mnemonic marker; a folder named "R&D"
// must show as it is.
QString literal(QString text) {
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}
} // namespace

WFPathBar::WFPathBar(QWidget *parent)
    : QWidget(parent), m_searchLabel(new QLabel(this)),
      m_ellipsisSeparator(new QLabel(kSeparator, this)), m_ellipsis(new QToolButton(this)),
      m_hiddenMenu(new QMenu(this)), m_edit(new QLineEdit(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    //% "Location"
    setAccessibleName(WFText("a11y.pathbar"));
    //% "The folder shown, one button for each folder of its path"
    setAccessibleDescription(WFText("a11y.pathbar.info"));
    m_searchLabel->setObjectName(QStringLiteral("pathSearch"));
    m_searchLabel->setTextFormat(Qt::PlainText);
    m_searchLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_searchLabel->hide();
    m_ellipsisSeparator->setObjectName(QStringLiteral("pathSeparator"));
    m_ellipsisSeparator->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_ellipsis->setObjectName(QStringLiteral("pathEllipsis"));
    m_ellipsis->setText(QStringLiteral("\u2026"));
    m_ellipsis->setAutoRaise(true);
    m_ellipsis->setFocusPolicy(Qt::NoFocus);
    m_ellipsis->installEventFilter(this);
    //% "Folders in between"
    m_ellipsis->setToolTip(WFText("pathbar.hidden"));
    m_ellipsis->setAccessibleName(WFText("pathbar.hidden"));
    //% "Lists the folders of the path that there is no room for"
    m_ellipsis->setAccessibleDescription(WFText("a11y.hidden.info"));
    m_hiddenMenu->setObjectName(QStringLiteral("pathHiddenMenu"));
    m_hiddenMenu->setAccessibleName(WFText("pathbar.hidden"));
    // Filled when it opens, so that no action of it is deleted while it is
    // being triggered (a click may lead to setPath at once). Opened by hand
    // rather than as the button's menu, which would draw an arrow beside "…".
    connect(m_ellipsis, &QToolButton::clicked, this, [this] {
        fillHiddenMenu();
        m_hiddenMenu->popup(m_ellipsis->mapToGlobal(QPoint(0, m_ellipsis->height())));
    });
    connect(m_hiddenMenu, &QMenu::triggered, this,
            [this](QAction *action) { Q_EMIT pathActivated(action->data().toString()); });

    m_edit->setObjectName(QStringLiteral("pathEdit"));
    //% "Type a path such as /Photos/2024 and press Enter"
    m_edit->setPlaceholderText(WFText("pathbar.placeholder"));
    //% "Path"
    m_edit->setAccessibleName(WFText("a11y.pathedit"));
    m_edit->setAccessibleDescription(WFText("pathbar.placeholder"));
    m_edit->installEventFilter(this);
    connect(m_edit, &QLineEdit::returnPressed, this, [this] {
        const QString text = m_edit->text().trimmed();
        endEditing();
        Q_EMIT pathEntered(text);
    });
    rebuild();
    // The root's segment, made last, holds the bar's place in the window's
    // Tab order; later stops take that place over from it.
    m_tabStop = segment(0);
    m_tabStop->setFocusPolicy(Qt::TabFocus);
}

QToolButton *WFPathBar::segment(int index) {
    while (m_segments.size() <= index) {
        auto *button = new QToolButton(this);
        button->setObjectName(QStringLiteral("pathSegment%1").arg(m_segments.size()));
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // Only the bar's one stop takes the Tab key (see setTabStop).
        button->setFocusPolicy(Qt::NoFocus);
        button->installEventFilter(this);
        //% "Opens this folder. Left and Right go to the other folders of the path."
        button->setAccessibleDescription(WFText("a11y.segment.info"));
        button->hide();
        connect(button, &QToolButton::clicked, this, [this, button] {
            Q_EMIT pathActivated(button->property(kPathProperty).toString());
        });
        m_segments.append(button);
    }
    return m_segments.at(index);
}

QLabel *WFPathBar::separator(int index) {
    while (m_separators.size() <= index) {
        auto *label = new QLabel(kSeparator, this);
        label->setObjectName(QStringLiteral("pathSeparator"));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->hide();
        m_separators.append(label);
    }
    return m_separators.at(index);
}

void WFPathBar::setPath(const QString &path) {
    m_parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    m_path = m_parts.isEmpty() ? QString() : QLatin1Char('/') + m_parts.join(QLatin1Char('/'));
    // Unless the user is moving along the path, a new one is entered at the
    // folder it shows.
    m_stopAtEnd = !m_tabStop->hasFocus();
    rebuild();
}

void WFPathBar::setSearch(const QString &query) {
    m_search = query;
    relayout();
}

// For "/A/B" this gives "", "/A", "/A/B". Entry i belongs to segment i, whose name is m_parts[i -
// 1]; rebuild and fillHiddenMenu rely on that offset of one.
QStringList WFPathBar::segmentPaths() const {
    QStringList paths{QString()};
    QString p;
    for (const QString &part : m_parts) {
        p += QLatin1Char('/') + part;
        paths.append(p);
    }
    return paths;
}

// The path is kept while disconnected, so connecting again shows the same segments.
void WFPathBar::setConnected(bool connected) {
    m_connected = connected;
    if (!connected)
        m_editing = false;
    relayout();
}

void WFPathBar::setDropMimeType(const QString &mimeType) {
    m_dropMime = mimeType;
    setAcceptDrops(!mimeType.isEmpty());
}

void WFPathBar::beginEditing() {
    if (!m_connected)
        return;
    m_editing = true;
    highlight(nullptr);
    m_edit->setText(m_path.isEmpty() ? QStringLiteral("/") : m_path);
    // The field has to be visible before it is given the focus, hence relayout first.
    relayout();
    m_edit->setFocus(Qt::ShortcutFocusReason);
    m_edit->selectAll();
}

void WFPathBar::endEditing() {
    if (!m_editing)
        return;
    // Cleared first: hiding the field moves the focus away from it, which
    // comes back here through the event filter.
    m_editing = false;
    relayout();
}

// Gives every segment its path and full text; relayout decides which show.
void WFPathBar::rebuild() {
    const QStringList paths = segmentPaths();
    for (int i = 0; i < paths.size(); ++i) {
        QToolButton *b = segment(i);
        b->setProperty(kPathProperty, paths.at(i));
        //% "Dropbox"
        b->setProperty("wfName", i == 0 ? WFText("pathbar.root") : m_parts.at(i - 1));
    }
    // Buttons left over from a longer path are hidden before the check below, so that a
    // highlighted one among them loses its highlight.
    for (int i = int(paths.size()); i < m_segments.size(); ++i)
        m_segments.at(i)->hide();
    if (m_highlighted && !m_highlighted->isVisible())
        highlight(nullptr);
    relayout();
    updateGeometry();
}

void WFPathBar::relayout() {
    const bool crumbs = m_connected && !m_editing && m_search.isEmpty();
    m_edit->setVisible(m_connected && m_editing);
    layoutSearch();
    if (m_editing)
        m_edit->setGeometry(rect());
    const int n = int(m_parts.size());
    for (QToolButton *b : std::as_const(m_segments))
        b->hide();
    for (QLabel *l : std::as_const(m_separators))
        l->hide();
    m_ellipsis->hide();
    m_ellipsisSeparator->hide();
    if (m_search.isEmpty() || !m_connected || m_editing)
        m_contentRight = 0;
    if (!crumbs)
        return;

    QList<int> widths;
    for (int i = 0; i <= n; ++i) {
        QToolButton *b = segment(i);
        b->setText(literal(b->property("wfName").toString()));
        // Read out by the whole name, also when it shows shortened.
        b->setAccessibleName(b->property("wfName").toString());
        b->setToolTip(QString());
        widths.append(b->sizeHint().width());
    }
    const int sepW = separator(0)->sizeHint().width();
    const int ellW = m_ellipsis->sizeHint().width();
    const int available = width();
    int total = 0;
    for (int w : std::as_const(widths))
        total += w;
    total += n * sepW;
    // The middle gives way first: keep the root, "…" and as many of the
    // last segments as fit, at least the last one.
    m_firstTail = 1;
    if (total > available && n >= 2) {
        int used = widths.at(0) + sepW + ellW + sepW + widths.at(n);
        m_firstTail = n;
        while (m_firstTail > 2 && used + sepW + widths.at(m_firstTail - 1) <= available) {
            --m_firstTail;
            used += sepW + widths.at(m_firstTail);
        }
    }

    const int h = height();
    int x = 0;
    auto place = [&](QWidget *w, int width) {
        w->setGeometry(x, 0, width, h);
        w->show();
        x += width;
    };
    place(segment(0), widths.at(0));
    if (m_firstTail > 1) {
        place(m_ellipsisSeparator, sepW);
        place(m_ellipsis, ellW);
    }
    for (int i = m_firstTail; i <= n; ++i) {
        place(separator(i - 1), sepW);
        QToolButton *b = segment(i);
        int w = widths.at(i);
        if (i == n && x + w > available) {
            // Even alone the last folder is too wide: shorten its name.
            const QString name = b->property("wfName").toString();
            const int padding = w - b->fontMetrics().horizontalAdvance(name);
            w = std::max(available - x,
                         padding + b->fontMetrics().horizontalAdvance(QLatin1Char('M')));
            b->setText(literal(b->fontMetrics().elidedText(name, Qt::ElideMiddle, w - padding)));
            b->setToolTip(name);
        }
        place(b, w);
    }
    m_contentRight = x;
    const QList<QToolButton *> stops = tabStops();
    if (m_stopAtEnd || !stops.contains(m_tabStop))
        setTabStop(stops.last());
    m_stopAtEnd = false;
}

void WFPathBar::layoutSearch() {
    const bool shown = m_connected && !m_editing && !m_search.isEmpty();
    m_searchLabel->setVisible(shown);
    if (!shown)
        return;
    //% "Search: %1"
    const QString text = WFText("pathbar.search").arg(m_search);
    const int margin = m_ellipsis->sizeHint().width() / 3;
    const int room = std::max(0, width() - 2 * margin);
    m_searchLabel->setText(fontMetrics().elidedText(text, Qt::ElideMiddle, room));
    m_searchLabel->setToolTip(text);
    m_searchLabel->setAccessibleName(text);
    const int w = std::min(room, m_searchLabel->sizeHint().width());
    m_searchLabel->setGeometry(margin, 0, w, height());
    m_contentRight = margin + w;
}

QList<QToolButton *> WFPathBar::tabStops() const {
    QList<QToolButton *> stops;
    if (!m_connected || m_editing || !m_search.isEmpty() || m_segments.isEmpty())
        return stops;
    stops.append(m_segments.first());
    if (m_firstTail > 1)
        stops.append(m_ellipsis);
    for (int i = m_firstTail; i <= m_parts.size() && i < m_segments.size(); ++i)
        stops.append(m_segments.at(i));
    return stops;
}

void WFPathBar::setTabStop(QToolButton *button) {
    if (button == m_tabStop)
        return;
    QToolButton *old = m_tabStop;
    m_tabStop = button;
    button->setFocusPolicy(Qt::TabFocus);
    // The new stop takes the old one's place in the window's Tab order, so
    // the bar stays where the window put it, one stop however long the path.
    QWidget::setTabOrder(old, button);
    const bool focused = old->hasFocus();
    old->setFocusPolicy(Qt::NoFocus);
    if (focused)
        button->setFocus(Qt::OtherFocusReason);
}

bool WFPathBar::stopKey(QToolButton *button, const QKeyEvent *e) {
    const QList<QToolButton *> stops = tabStops();
    const qsizetype at = stops.indexOf(button);
    if (at < 0 || (e->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    qsizetype next = at;
    switch (e->key()) {
    case Qt::Key_Left:
        next = std::max<qsizetype>(0, at - 1);
        break;
    case Qt::Key_Right:
        next = std::min<qsizetype>(stops.size() - 1, at + 1);
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = stops.size() - 1;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        button->click();
        return true;
    default:
        return false;
    }
    setTabStop(stops.at(next));
    return true;
}

// Lists folders 1 to m_firstTail - 1, the ones the last relayout left out; with m_firstTail at 3
// these are folders 1 and 2.
void WFPathBar::fillHiddenMenu() {
    m_hiddenMenu->clear();
    const QStringList paths = segmentPaths();
    for (int i = 1; i < m_firstTail && i < paths.size(); ++i) {
        QAction *a = m_hiddenMenu->addAction(literal(m_parts.at(i - 1)));
        a->setData(paths.at(i));
    }
}

// Independent of the path, so a deep folder does not ask for a wider window. The height covers
// both the field and the button, so switching to editing does not change it.
QSize WFPathBar::sizeHint() const {
    const int h = std::max(m_edit->sizeHint().height(), m_ellipsis->sizeHint().height());
    return QSize(fontMetrics().horizontalAdvance(QLatin1Char('M')) * 30, h);
}

QSize WFPathBar::minimumSizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(QLatin1Char('M')) * 6, sizeHint().height());
}

// Both changes alter the buttons' size hints, which makes the widths used by the last layout
// stale.
bool WFPathBar::event(QEvent *e) {
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        relayout();
    return QWidget::event(e);
}

bool WFPathBar::eventFilter(QObject *watched, QEvent *e) {
    if (watched == m_tabStop && e->type() == QEvent::KeyPress &&
        stopKey(m_tabStop, static_cast<QKeyEvent *>(e)))
        return true;
    if (watched == m_edit && m_editing) {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape) {
            endEditing();
            return true; // the window's own Escape handling must not see it
        }
        // A context menu of the field takes the focus for a moment; that is
        // not leaving the field.
        if (e->type() == QEvent::FocusOut &&
            static_cast<QFocusEvent *>(e)->reason() != Qt::PopupFocusReason)
            endEditing();
    }
    return QWidget::eventFilter(watched, e);
}

void WFPathBar::resizeEvent(QResizeEvent *) {
    relayout();
}

void WFPathBar::mousePressEvent(QMouseEvent *e) {
    // A click in the empty part after the segments edits the path, as in
    // the file managers.
    if (m_connected && !m_editing && e->button() == Qt::LeftButton &&
        e->position().x() > m_contentRight) {
        beginEditing();
        e->accept();
        return;
    }
    QWidget::mousePressEvent(e);
}

// The visibility test matters: a folder behind the "…" button may keep the geometry of an earlier
// layout and would otherwise catch drops meant for another segment.
QToolButton *WFPathBar::segmentAt(const QPoint &pos) const {
    if (!m_connected || m_editing)
        return nullptr;
    const int used = int(m_parts.size()) + 1;
    for (int i = 0; i < used && i < m_segments.size(); ++i) {
        QToolButton *b = m_segments.at(i);
        if (b->isVisible() && b->geometry().contains(pos))
            return b;
    }
    return nullptr;
}

// Moves the highlight, at most one segment at a time, by drawing the button as pressed with its
// frame on; null just clears it.
void WFPathBar::highlight(QToolButton *button) {
    if (button == m_highlighted)
        return;
    if (m_highlighted) {
        m_highlighted->setProperty(kHighlightProperty, false);
        m_highlighted->setDown(false);
        m_highlighted->setAutoRaise(true);
    }
    m_highlighted = button;
    if (button) {
        button->setProperty(kHighlightProperty, true);
        button->setAutoRaise(false);
        button->setDown(true);
    }
}

bool WFPathBar::acceptsDrag(const QMimeData *mime) const {
    return !m_dropMime.isEmpty() && mime && mime->hasFormat(m_dropMime) &&
           (!m_dropCheck || m_dropCheck(mime));
}

void WFPathBar::dragEnterEvent(QDragEnterEvent *e) {
    if (!acceptsDrag(e->mimeData()) || !m_connected || m_editing) {
        e->ignore();
        return;
    }
    // Taken as a whole so that the moves over the bar keep coming; each move
    // then decides for the spot under the pointer.
    e->accept();
    dragMoveEvent(e);
    // Over a gap between segments the call above ignores the event, so it is accepted again here.
    e->accept();
}

void WFPathBar::dragMoveEvent(QDragMoveEvent *e) {
    QToolButton *target = acceptsDrag(e->mimeData()) ? segmentAt(e->position().toPoint()) : nullptr;
    highlight(target);
    if (!target) {
        e->ignore();
        return;
    }
    if (e->possibleActions() & Qt::MoveAction)
        e->setDropAction(Qt::MoveAction);
    // The answer is the same all over this segment, so Qt may leave out further moves inside its
    // rectangle.
    e->accept(target->geometry());
}

void WFPathBar::dragLeaveEvent(QDragLeaveEvent *) {
    highlight(nullptr);
}

void WFPathBar::dropEvent(QDropEvent *e) {
    // Worked out again from the drop position instead of being taken from the highlight.
    QToolButton *target = acceptsDrag(e->mimeData()) ? segmentAt(e->position().toPoint()) : nullptr;
    highlight(nullptr);
    if (!target) {
        e->ignore();
        return;
    }
    if (e->possibleActions() & Qt::MoveAction)
        e->setDropAction(Qt::MoveAction);
    e->accept();
    Q_EMIT dropOnPath(target->property(kPathProperty).toString(), e->mimeData());
}
