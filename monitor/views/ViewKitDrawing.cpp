#include "monitor/views/ViewKitDrawing.h"

#include <QAbstractButton>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace ViewKitDrawing {

void appendRoundedRect(QPainterPath &path, const QRectF &rect, qreal radius)
{
    if (rect.isEmpty())
        return;
    radius = std::min(radius, std::min(rect.width(), rect.height()) / 2);
    if (radius <= 0) {
        path.addRect(rect);
        return;
    }
    const qreal x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    // From the middle of one edge, one arc per corner towards the middle of the next edge.
    path.moveTo(x + w / 2, y + h);
    path.arcTo(QRectF(x, y + h - 2 * radius, 2 * radius, 2 * radius), 270, -90);
    path.arcTo(QRectF(x, y, 2 * radius, 2 * radius), 180, -90);
    path.arcTo(QRectF(x + w - 2 * radius, y, 2 * radius, 2 * radius), 90, -90);
    path.arcTo(QRectF(x + w - 2 * radius, y + h - 2 * radius, 2 * radius, 2 * radius), 0, -90);
    path.closeSubpath();
}

QPainterPath roundedRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    appendRoundedRect(path, rect, radius);
    return path;
}

QPainterPath panelRoundedRect(const QRectF &rect, qreal radius)
{
    const auto cut = [](qreal v) { return std::trunc(v); };
    const qreal x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    const qreal r = std::max<qreal>(0, std::min(radius, std::min(w, h) / 2));
    QPainterPath path;
    path.moveTo(cut(x + w / 2), cut(y));
    const auto corner = [&](qreal cx, qreal cy, qreal nx, qreal ny, bool whole) {
        const QPointF c = whole ? QPointF(cut(cx), cut(cy)) : QPointF(cx, cy);
        const QPointF n = whole ? QPointF(cut(nx), cut(ny)) : QPointF(nx, ny);
        path.quadTo(c, n);
    };
    path.lineTo(cut(x + w - r), cut(y));
    corner(x + w, y, x + w, y + r, true);
    path.lineTo(cut(x + w), cut(y + h - r));
    corner(x + w, y + h, x + w - r, y + h, true);
    path.lineTo(cut(x + r), cut(y + h));
    corner(x, y + h, x, y + h - r, true);
    path.lineTo(cut(x), cut(y + r));
    corner(x, y, x + r, y, false);
    path.closeSubpath();
    return path;
}

QColor gradientColorAt(qreal t)
{
    t = std::clamp<qreal>(t, 0, 1);
    return QColor::fromRgbF(float(t * 0.34 + (1 - t) * 0.75), float(t * 0.41 + (1 - t) * 0.80),
                            float(t * 0.51 + (1 - t) * 0.85), 1.0f);
}

void linearGradientFill(QPainter &painter, const QRectF &rect, bool horizontal)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient ramp = horizontal ? QLinearGradient(0, rect.y(), 0, rect.y() + rect.height())
                                      : QLinearGradient(0, 0, rect.x() + rect.width(), 0);
    ramp.setColorAt(0, gradientColorAt(0));
    ramp.setColorAt(1, gradientColorAt(1));
    ramp.setSpread(QGradient::PadSpread);
    painter.fillRect(rect, ramp);
}

void setSubViewsEnabled(QWidget *root, bool enabled)
{
    if (!root)
        return;
    const QList<QWidget *> children = root->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        child->setEnabled(enabled);
        setSubViewsEnabled(child, enabled);
        child->update();
    }
}

bool durationLessThan(const QString &a, const QString &b)
{
    // Runs of digits compare by value (leading zeros aside), everything else character by character.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            QStringView da = QStringView(a).mid(i, ei - i), db = QStringView(b).mid(j, ej - j);
            while (da.size() > 1 && da.front() == u'0')
                da = da.mid(1);
            while (db.size() > 1 && db.front() == u'0')
                db = db.mid(1);
            if (da.size() != db.size())
                return da.size() < db.size();
            if (const int c = da.compare(db); c != 0)
                return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j);
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

DragImage dragImageForRows(qsizetype rows)
{
    if (rows <= 1)
        return {};
    const QPoint at = rows < 10 ? QPoint(10, 7) : rows < 100 ? QPoint(7, 7) : QPoint(10, 7);
    if (rows < 100)
        return {QStringLiteral("drag1"), at};
    if (rows < 1000)
        return {QStringLiteral("drag2"), at};
    if (rows < 10000)
        return {QStringLiteral("drag3"), at};
    return {QStringLiteral("drag4"), at};
}

} // namespace ViewKitDrawing
