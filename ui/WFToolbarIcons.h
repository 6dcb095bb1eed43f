// The drawn toolbar pictures. Each is painted with QPainter on demand at
// the size and device pixel ratio asked for, so it stays sharp on any screen.
#pragma once

#include <QIcon>
#include <QString>

class QPainter;

// Paints the picture of the toolbar item `identifier` ("connect", "refresh",
// "newfolder", "up", "upload", "download", "back", "forward") into the square of 32 by 32 logical
// units at the painter's origin; scale the painter for other sizes. An unknown
// identifier paints nothing.
void WFPaintToolbarPicture(QPainter *painter, const QString &identifier);

// A new icon whose pixmaps are painted by WFPaintToolbarPicture at every
// requested size and scale (disabled mode drawn faded). Never null.
QIcon WFToolbarIcon(const QString &identifier);
