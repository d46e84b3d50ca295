#include "views/QVCustomPainting.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

QColor QVCustomPainting::namedColor(const QString &name)
{
    if (name == QLatin1String("SideBarColor"))
        return QColor(0, 113, 188);
    if (name == QLatin1String("ChangeButtonColor"))
        return QColor(102, 147, 177);
    if (name == QLatin1String("ChangeButtonsAlternateBGC"))
        return QColor(54, 94, 121);
    return QColor(255, 255, 255); // "WindowBackgroundColor"
}

QColor QVCustomPainting::progressGreen()
{
    return QColor::fromRgbF(0.69f, 0.81f, 0.36f);
}

void QVCustomPainting::paintWindowBackground(QPainter &painter, const QRectF &bounds)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(namedColor(QStringLiteral("WindowBackgroundColor")));
    painter.drawRoundedRect(bounds, 7, 7);
    // The band's gradient has one colour at every stop.
    QLinearGradient band(bounds.topLeft(), bounds.bottomLeft());
    const QColor side = namedColor(QStringLiteral("SideBarColor"));
    for (qreal stop : {0.05, 0.18, 0.7})
        band.setColorAt(stop, side);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRectF(bounds.left(), bounds.top(), kSidebarBand, bounds.height()), band);
    painter.setPen(QPen(QColor(130, 154, 179), 0.4));
    const qreal y = bounds.top() + kSeparatorFromTop;
    painter.drawLine(QPointF(bounds.left() + kSidebarBand, y), QPointF(bounds.right(), y));
    painter.restore();
}

void QVCustomPainting::paintSidebarSelection(QPainter &painter, const QRectF &rowRect)
{
    const QRectF inset = rowRect.adjusted(1.0, 1.5, -1.0, -1.5);
    const QRectF r(inset.left(), inset.top(), inset.width() + 3.0, std::max<qreal>(0, inset.height() - 10.0));
    const QColor selection = namedColor(QStringLiteral("SideBarColor"));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(r, namedColor(QStringLiteral("WindowBackgroundColor")));
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRect(r);
    // The triangle runs against the rectangle: under the non-zero rule it stays a notch.
    const qreal right = r.left() + r.width();
    path.moveTo(right - r.height() / 2, r.top() + r.height() / 2);
    path.lineTo(right, r.bottom() + 1);
    path.lineTo(right, r.top() - 1);
    path.closeSubpath();
    painter.setPen(QPen(selection, 2.0));
    painter.setBrush(selection);
    painter.drawPath(path);
    painter.restore();
}

void QVCustomPainting::paintProgressCell(QPainter &painter, const QRectF &frame, double percent)
{
    painter.fillRect(frame, Qt::white);
    const double share = std::clamp(percent, 0.0, 100.0);
    painter.fillRect(QRectF(frame.left(), frame.top(), share * frame.width() / 100.0, frame.height()),
                     progressGreen());
}

void QVCustomPainting::paintButtonHighlight(QPainter &painter, const QRectF &frame, bool highlighted)
{
    if (!highlighted)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath rounded;
    rounded.addRoundedRect(frame, 5.5, 4.5);
    painter.setClipPath(rounded);
    painter.fillRect(frame, Qt::white);
    painter.setPen(QPen(Qt::gray, 1.5));
    painter.drawPath(rounded);
    painter.restore();
}

void QVSidebarItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    QStyleOptionViewItem plain = option;
    const bool selected = option.state & QStyle::State_Selected;
    plain.state &= ~QStyle::State_Selected;
    plain.state &= ~QStyle::State_HasFocus;
    if (selected && mIsLoggedIn && mIsLoggedIn()) {
        QVCustomPainting::paintSidebarSelection(*painter, option.rect);
        plain.palette.setColor(QPalette::Text, Qt::white);
    }
    QStyledItemDelegate::paint(painter, plain, index);
}

QSize QVSidebarItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    return {base.width(), std::max(base.height(), kRowHeight)};
}
