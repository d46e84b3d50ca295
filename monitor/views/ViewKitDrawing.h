#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPoint>
#include <QRectF>
#include <QString>

class QPainter;
class QWidget;

// Drawing operations the monitor's windows share: rounded-rectangle paths, the blue-grey gradient
// ramp, the enabling of a whole widget tree and two small rules of the log and drag lists.
namespace ViewKitDrawing {

// Appends a closed rounded rectangle. An empty rectangle adds nothing; the radius is capped at half
// the shorter side; a radius of 0 or less gives the plain rectangle.
void appendRoundedRect(QPainterPath &path, const QRectF &rect, qreal radius);
QPainterPath roundedRect(const QRectF &rect, qreal radius);

// The panels' and the percentage bars' outline: every coordinate but the last corner's is cut to
// a whole number, as the bars have always been drawn.
QPainterPath panelRoundedRect(const QRectF &rect, qreal radius);

// The fixed ramp from light (t = 0) to dark blue-grey (t = 1).
QColor gradientColorAt(qreal t);
// Fills the painter's clip with the ramp; `horizontal` runs it from the rectangle's top to its
// bottom, otherwise from the left edge to its right edge.
void linearGradientFill(QPainter &painter, const QRectF &rect, bool horizontal);

// Enables or disables every control below `root`, at every depth.
void setSubViewsEnabled(QWidget *root, bool enabled);

// Duration texts ordered with their runs of digits compared by value ("9" before "10").
bool durationLessThan(const QString &a, const QString &b);

// The picture of a drag of `rows` rows (one row: the file's own icon, an empty name) and where
// the count is written on it.
struct DragImage {
    QString name;
    QPoint countAt;
};
DragImage dragImageForRows(qsizetype rows);

} // namespace ViewKitDrawing
