#include "ui/WFToolbarIcons.h"

#include "ui/WFColors.h"
#include "ui/WFFileIcons.h"

#include <QGuiApplication>
#include <QPalette>

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// The pictures are defined with the origin at the bottom left and y upwards;
// these helpers flip each coordinate into QPainter's top-left system of the
// 32-unit square.
constexpr double kSide = 32.0;

QPointF pt(double x, double y) {
    return QPointF(x, kSide - y);
}
QRectF rc(double x, double y, double w, double h) {
    return QRectF(x, kSide - y - h, w, h);
}

const QColor kBlue = QColor::fromRgbF(0.16f, 0.42f, 0.78f, 1.0f);
const QColor kGreen = QColor::fromRgbF(0.2f, 0.58f, 0.24f, 1.0f);
// The contrast a picture keeps with the window behind it.
constexpr double kPictureContrast = 3.0;

// Arrow with its tip at (x, y); d is 1 for up and -1 for down.
QPainterPath arrow(double x, double y, double d) {
    QPainterPath path;
    path.moveTo(pt(x, y));
    path.lineTo(pt(x + 8, y - 9 * d));
    path.lineTo(pt(x + 3.5, y - 9 * d));
    path.lineTo(pt(x + 3.5, y - 19 * d));
    path.lineTo(pt(x - 3.5, y - 19 * d));
    path.lineTo(pt(x - 3.5, y - 9 * d));
    path.lineTo(pt(x - 8, y - 9 * d));
    path.closeSubpath();
    return path;
}

void folderPicture(QPainter *p) {
    // Ask for the folder icon at the device size the painter will cover, so
    // the scaled picture is not blurred on high-density screens.
    const double scale = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    const QTransform t = p->worldTransform();
    const double factor = std::max(1.0, std::max(t.m11(), t.m22()) * scale);
    const int px = int(std::ceil(kSide * factor));
    const QPixmap folder = WFFolderIcon().pixmap(QSize(px, px));
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->drawPixmap(rc(0, 0, kSide, kSide), folder, QRectF(folder.rect()));
}

void fillPath(QPainter *p, const QPainterPath &path, const QColor &color) {
    p->fillPath(path, color);
}

} // namespace

void WFPaintToolbarPicture(QPainter *p, const QString &id, const QColor &background) {
    const QColor blue = WFLegibleColor(kBlue, background, kPictureContrast);
    const QColor green = WFLegibleColor(kGreen, background, kPictureContrast);
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (id == QLatin1String("connect")) {
        QPainterPath cloud;
        cloud.setFillRule(Qt::WindingFill);
        cloud.addEllipse(rc(2, 7, 13, 13));
        cloud.addEllipse(rc(8, 10, 16, 16));
        cloud.addEllipse(rc(18, 7, 12, 12));
        cloud.addRect(rc(8, 7, 16, 8));
        fillPath(p, cloud, blue);
    } else if (id == QLatin1String("refresh")) {
        QPainterPath arc;
        const QRectF box = rc(16 - 9.5, 16 - 9.5, 19, 19);
        arc.arcMoveTo(box, 60);
        arc.arcTo(box, 60, 290);
        QPen pen(green, 4);
        pen.setCapStyle(Qt::FlatCap);
        p->strokePath(arc, pen);
        QPainterPath tri;
        tri.moveTo(pt(15, 30));
        tri.lineTo(pt(15, 18));
        tri.lineTo(pt(26, 24));
        tri.closeSubpath();
        fillPath(p, tri, green);
    } else if (id == QLatin1String("newfolder")) {
        folderPicture(p);
        p->fillRect(rc(20, 6, 11, 3), green);
        p->fillRect(rc(24, 2, 3, 11), green);
    } else if (id == QLatin1String("up")) {
        folderPicture(p);
        const QPainterPath a = arrow(16, 24, 1);
        p->strokePath(a, QPen(Qt::white, 2));
        fillPath(p, a, blue);
    } else if (id == QLatin1String("upload")) {
        fillPath(p, arrow(16, 29, 1), blue);
        p->fillRect(rc(5, 2, 22, 3), blue);
    } else if (id == QLatin1String("download")) {
        fillPath(p, arrow(16, 7, -1), green);
        p->fillRect(rc(5, 2, 22, 3), green);
    } else if (id == QLatin1String("back") || id == QLatin1String("forward")) {
        // The up arrow turned on its side: its tip at the left for back.
        QTransform turn;
        turn.translate(16, 16);
        turn.rotate(id == QLatin1String("back") ? -90 : 90);
        turn.translate(-16, -16);
        fillPath(p, turn.map(arrow(16, 26, 1)), blue);
    }
    p->restore();
}

namespace {

class DrawnIconEngine : public QIconEngine {
public:
    explicit DrawnIconEngine(const QString &id) : m_id(id) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override {
        painter->save();
        if (mode == QIcon::Disabled)
            painter->setOpacity(0.35);
        painter->translate(rect.topLeft());
        painter->scale(rect.width() / kSide, rect.height() / kSide);
        // The palette of the moment: a change of the desktop's colours shows
        // at the next paint, as nothing is kept.
        WFPaintToolbarPicture(painter, m_id, QGuiApplication::palette().color(QPalette::Window));
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        // Qt hands over the size in device pixels together with the scale:
        // paint at that resolution and mark the ratio, rather than scaling a
        // 32-pixel bitmap up.
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        pm.setDevicePixelRatio(scale);
        QPainter painter(&pm);
        paint(&painter, QRect(QPoint(0, 0), (QSizeF(size) / scale).toSize()), mode, state);
        return pm;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine *clone() const override { return new DrawnIconEngine(m_id); }
    QString key() const override { return QStringLiteral("WFDrawnIconEngine"); }

private:
    QString m_id;
};

} // namespace

QIcon WFToolbarIcon(const QString &identifier) {
    return QIcon(new DrawnIconEngine(identifier));
}
