// The drawn toolbar pictures. Each is painted with QPainter on demand at
// the size and device pixel ratio asked for, so it stays sharp on any screen,
// in colours that stand out from the palette's window colour (lighter on a
// dark palette), so that it stays legible with any palette.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QPainter;

// Paints the picture of the toolbar item `identifier` ("connect", "refresh",
// "newfolder", "up", "upload", "download", "back", "forward") into the square of 32 by 32 logical
// units at the painter's origin; scale the painter for other sizes. An unknown
// identifier paints nothing. Its colours are made legible on `background`.
void WFPaintToolbarPicture(QPainter *painter, const QString &identifier, const QColor &background);

// A new icon whose pixmaps are painted by WFPaintToolbarPicture at every
// requested size and scale (disabled mode drawn faded), on the window colour
// of the application's palette at the time. Never null.
QIcon WFToolbarIcon(const QString &identifier);
