/*
 * Lays a panel over the list of rows and fills it in two stages. Name, icon and properties come at
 * once from the table model; for a picture or a text a request then goes to WFThumbnails, and its
 * answer turns the panel from the info page to the content page. The item is remembered by its row
 * key, because row numbers shift as the model changes, and the request by a ticket number. The
 * widgets are built when a row is first shown, so code that can run earlier checks isShown()
 * before it touches them.
 */
#include "ui/WFQuickPreview.h"

#include "model/WFText.h"
#include "ui/WFIconView.h"
#include "ui/WFTable.h"
#include "ui/WFThumbnails.h"
#include "ui/WFWindow.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

// The panel: it takes the keys it answers before any shortcut of the window
// does, and hands them on.
class WFPreviewPanel : public QFrame {
public:
    // `onKey` must hold something callable: keyPressEvent calls it without a check, and an empty
    // std::function throws.
    WFPreviewPanel(std::function<void(int key)> onKey, QWidget *parent)
        : QFrame(parent), m_onKey(std::move(onKey)) {}

    // Shift and the keypad flag are let through. The keypad flag matters because macOS sets it on
    // the plain arrow keys.
    static bool isPanelKey(const QKeyEvent *e) {
        if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        switch (e->key()) {
        case Qt::Key_Space:
        case Qt::Key_Escape:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            return true;
        default:
            return false;
        }
    }

protected:
    // Qt offers a key as ShortcutOverride before it looks for shortcuts. Accepting it makes the
    // key arrive as an ordinary key press; otherwise a window shortcut on Space or an arrow would
    // take it.
    bool event(QEvent *e) override {
        if (e->type() == QEvent::ShortcutOverride && isPanelKey(static_cast<QKeyEvent *>(e))) {
            e->accept();
            return true;
        }
        return QFrame::event(e);
    }
    void keyPressEvent(QKeyEvent *e) override {
        if (!isPanelKey(e)) {
            QFrame::keyPressEvent(e);
            return;
        }
        m_onKey(e->key());
        e->accept();
    }

private:
    std::function<void(int)> m_onKey;
};

// A picture fitted into the area, never enlarged, in the middle.
class WFPreviewPicture : public QWidget {
public:
    using QWidget::QWidget;
    void setPicture(const QImage &image) {
        m_pixmap = QPixmap::fromImage(image);
        update();
    }
    const QPixmap &picture() const { return m_pixmap; }

protected:
    // Bounding by the area first is what prevents enlarging. In an area of 400 by 300, a picture
    // of 1000 by 100 is bounded to 400 by 100 and then fitted to 400 by 40, while one of 100 by 50
    // keeps its size. A null picture leaves the area blank, which is how the old one is cleared.
    void paintEvent(QPaintEvent *) override {
        if (m_pixmap.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSize size = m_pixmap.size().boundedTo(this->size());
        const QSize fitted = m_pixmap.size().scaled(size, Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), fitted);
        target.moveCenter(rect().center());
        p.drawPixmap(target, m_pixmap);
    }

private:
    // Kept unscaled and fitted anew at each paint, so resizing the panel costs no sharpness.
    QPixmap m_pixmap;
};

WFPreviewKind WFPreviewKindOf(const WFEntry &entry) {
    if (entry.isFolder() || entry.isDeleted())
        return WFPreviewKind::Other;
    if (WFHasThumbnail(entry))
        return WFPreviewKind::Picture;
    // Judged by the name alone, without reading content. A .cpp file counts as text because its
    // type descends from text/plain; an unknown extension gives a generic binary type and so
    // Other.
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(entry.name(), QMimeDatabase::MatchExtension);
    return type.inherits(QStringLiteral("text/plain")) ? WFPreviewKind::Text : WFPreviewKind::Other;
}

namespace {

QLabel *infoLabel(const char *objectName) {
    auto *label = new QLabel;
    label->setObjectName(QLatin1String(objectName));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The pages of the panel, in order.
enum Page { InfoPage = 0, PicturePage, TextPage };

} // namespace

WFQuickPreview::WFQuickPreview(WFWindow *window, WFThumbnails *thumbnails, QObject *parent)
    : QObject(parent), m_window(window), m_thumbnails(thumbnails) {
    connect(m_thumbnails, &WFThumbnails::previewReady, this,
            [this](const WFPreview &preview) { arrived(preview); });
    WFTableModel *model = m_window->model();
    // These signals can come before the panel exists; close() then only resets the key and the
    // ticket.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { close(); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { rowsRemoved(); });
}

// The window's content may have deleted the panel already; the QPointer is then null and the
// delete does nothing. A panel that still stands must go now, since its key callback holds this
// object.
WFQuickPreview::~WFQuickPreview() {
    delete m_panel.data();
}

void WFQuickPreview::build() {
    QWidget *content = m_window->window()->centralWidget();
    m_panel = new WFPreviewPanel(
        [this](int key) {
            // The key is one of those isPanelKey admits, so the last scrolling case can only be
            // Page Down. On the info and picture pages the vertical keys do nothing, yet they are
            // still consumed.
            if (key == Qt::Key_Space || key == Qt::Key_Escape)
                close();
            else if (key == Qt::Key_Left || key == Qt::Key_Right)
                move(key == Qt::Key_Left ? -1 : 1);
            else if (m_pages->currentIndex() == TextPage)
                m_text->verticalScrollBar()->triggerAction(
                    key == Qt::Key_Up       ? QAbstractSlider::SliderSingleStepSub
                    : key == Qt::Key_Down   ? QAbstractSlider::SliderSingleStepAdd
                    : key == Qt::Key_PageUp ? QAbstractSlider::SliderPageStepSub
                                            : QAbstractSlider::SliderPageStepAdd);
        },
        content);
    m_panel->setObjectName(QStringLiteral("quickPreview"));
    //% "Quick preview"
    m_panel->setAccessibleName(WFText("a11y.preview"));
    //% "The selected item at a glance. Space or Escape closes it; Left and Right show the
    //% items beside it."
    m_panel->setAccessibleDescription(WFText("a11y.preview.info"));
    m_panel->setFrameShape(QFrame::StyledPanel);
    // A child widget paints no background by default, and the rows would show through.
    m_panel->setAutoFillBackground(true);
    m_panel->setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(m_panel);
    m_title = infoLabel("previewTitle");
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_title);

    // Pages must be added in the order of the Page enum, because they are switched by its numbers.
    m_pages = new QStackedWidget;
    m_info = new QWidget;
    m_info->setObjectName(QStringLiteral("previewInfo"));
    auto *info = new QVBoxLayout(m_info);
    m_icon = infoLabel("previewIcon");
    m_icon->setAlignment(Qt::AlignCenter);
    info->addStretch();
    info->addWidget(m_icon);
    auto *form = new QFormLayout;
    m_size = infoLabel("previewSize");
    m_kind = infoLabel("previewKind");
    m_modified = infoLabel("previewModified");
    form->addRow(WFText("col.size"), m_size);
    form->addRow(WFText("col.kind"), m_kind);
    form->addRow(WFText("col.modified"), m_modified);
    auto *centred = new QHBoxLayout;
    centred->addStretch();
    centred->addLayout(form);
    centred->addStretch();
    info->addLayout(centred);
    info->addStretch();
    m_pages->addWidget(m_info);
    m_picture = new WFPreviewPicture;
    m_picture->setObjectName(QStringLiteral("previewPicture"));
    m_pages->addWidget(m_picture);
    m_text = new QPlainTextEdit;
    m_text->setObjectName(QStringLiteral("previewText"));
    m_text->setReadOnly(true);
    m_text->setFocusPolicy(Qt::NoFocus); // the panel keeps the keys
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_pages->addWidget(m_text);
    layout->addWidget(m_pages, 1);
    m_cut = infoLabel("previewCut");
    m_cut->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_cut);
    // It covers the view of the rows, which the window's content places.
    m_window->table()->installEventFilter(this);
    m_window->iconView()->installEventFilter(this);
}

bool WFQuickPreview::isShown() const {
    return m_panel && m_panel->isVisible();
}

void WFQuickPreview::toggle() {
    if (isShown()) {
        close();
        return;
    }
    WFTableView *table = m_window->table();
    const QList<int> rows = table->selectedRowNumbers();
    if (rows.isEmpty())
        return;
    // The current row can lie outside the selection. With rows 2 and 5 selected, a current row 5
    // is shown, but a current row 7 gives way to the first selected row.
    const int current = table->currentIndex().row();
    showRow(rows.contains(current) ? current : rows.first());
}

void WFQuickPreview::close() {
    m_key.clear();
    m_ticket = 0;
    if (!isShown())
        return;
    // Read before hide(), which takes the focus away. The focus goes back to the rows only if the
    // panel had it, so a user working elsewhere is not interrupted.
    const bool focused = m_panel->hasFocus();
    m_panel->hide();
    // Nothing of the item stays in memory once it is out of sight.
    m_picture->setPicture(QImage());
    m_text->clear();
    if (focused)
        m_window->shownView()->setFocus();
}

void WFQuickPreview::move(int step) {
    const WFTableModel *model = m_window->model();
    // The row is looked up afresh from the key, so a step follows the present order. Stepping back
    // from row 0 gives -1 and leaves the panel as it is.
    const int row = model->rowOfKey(m_key) + step;
    if (row < 0 || row >= model->rowCount())
        return;
    m_window->table()->selectRows({row});
    m_window->shownView()->scrollTo(model->index(row, WFColumnName));
    showRow(row);
}

// Also used to change the item while the panel is open, so it wipes the last item's content and
// returns to the info page before asking for anything new.
void WFQuickPreview::showRow(int row) {
    const WFTableModel *model = m_window->model();
    const WFEntry *e = model->entry(row);
    if (!e)
        return;
    if (!m_panel)
        build();
    m_key = WFRowKey(*e);
    m_title->setText(e->name());
    m_icon->setPixmap(qvariant_cast<QIcon>(model->index(row, WFColumnIcon).data(Qt::DecorationRole))
                          .pixmap(QSize(96, 96), m_panel->devicePixelRatioF()));
    // As the list shows them: the same texts in the same formats.
    m_size->setText(model->index(row, WFColumnSize).data().toString());
    m_kind->setText(e->kind());
    m_modified->setText(model->index(row, WFColumnModified).data().toString());
    m_cut->clear();
    m_picture->setPicture(QImage());
    m_text->clear();
    m_pages->setCurrentIndex(InfoPage);
    const WFPreviewKind kind = WFPreviewKindOf(*e);
    if (kind != WFPreviewKind::Other) {
        WFPreviewRequest request;
        request.ticket = ++m_ticket;
        request.content =
            kind == WFPreviewKind::Picture ? WFPreviewContent::Picture : WFPreviewContent::Text;
        request.path = e->id().isEmpty() ? e->path() : e->id();
        request.maxBytes = kPreviewTextBytes;
        // The answer has to come after this method is done: on a first opening the panel is still
        // hidden here, and arrived() drops answers for a hidden panel.
        m_thumbnails->requestPreview(request);
    } else {
        ++m_ticket; // an answer still on its way is for another item
    }
    fitPanel();
    m_panel->show();
    // The panel shares its parent with other widgets and must be on top of them; the focus is what
    // brings it the keys.
    m_panel->raise();
    m_panel->setFocus();
}

void WFQuickPreview::arrived(const WFPreview &preview) {
    // While the panel stays open each row shown raises the ticket, so with 3 current an answer
    // carrying 2 is dropped.
    if (!isShown() || preview.ticket != m_ticket)
        return;
    // Nothing to show (the service made no picture, the request failed): the
    // icon and the properties stay, without a word.
    if (!preview.ok)
        return;
    if (preview.content == WFPreviewContent::Picture) {
        m_picture->setPicture(preview.picture);
        m_pages->setCurrentIndex(PicturePage);
        return;
    }
    m_text->setPlainText(preview.text);
    m_pages->setCurrentIndex(TextPage);
    if (preview.cut)
        //% "The first 256 KiB of %1"
        m_cut->setText(WFText("preview.cut").arg(WFSizeText(double(preview.fileSize))));
}

// Runs for the removal of any row; the panel stays as long as its own key is still found.
void WFQuickPreview::rowsRemoved() {
    if (!m_key.isEmpty() && m_window->model()->rowOfKey(m_key) < 0)
        close();
}

// geometry() is relative to the view's parent, so the place is right only while that parent shares
// its origin with the window's content. A view of 600 by 400 gives a panel of 576 by 376.
void WFQuickPreview::fitPanel() {
    // Over the view of the rows, a little inside its frame.
    m_panel->setGeometry(m_window->shownView()->geometry().adjusted(12, 12, -12, -12));
}

// Only watches: the resize is passed on, so the view still handles it.
bool WFQuickPreview::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Resize && isShown())
        fitPanel();
    return QObject::eventFilter(watched, event);
}
