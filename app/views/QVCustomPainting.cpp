#include "app/views/QVCustomPainting.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

QColor QVCustomPainting::namedColor(const QString &name)
{
    if (name == QLatin1String("SideBarColor"))
        return QColor(0, 113, 188);
    // Text straight on the band, as the selected row's title: white reads on the blue.
    if (name == QLatin1String("SideBarTextColor"))
        return QColor(255, 255, 255);
    if (name == QLatin1String("ChangeButtonColor"))
        return QColor(102, 147, 177);
    if (name == QLatin1String("ChangeButtonsAlternateBGC"))
        return QColor(54, 94, 121);
    if (name == QLatin1String("PrimaryButtonsColor") || name == QLatin1String("ColoredBlue"))
        return QColor(0, 113, 188);
    if (name == QLatin1String("PrimaryAlternateButtonsColor"))
        return QColor(0, 73, 122);
    if (name == QLatin1String("HeaderBoxColor"))
        return QColor(234, 240, 244);
    if (name == QLatin1String("BorderColorForOuterBox"))
        return QColor(130, 154, 179);
    return QColor(255, 255, 255); // "WindowBackgroundColor"
}

QString QVCustomPainting::primaryButtonStyle()
{
    return QStringLiteral(
        "QPushButton { background: rgb(0, 113, 188); color: white; border-radius: 4px; padding: 4px 12px; }"
        "QPushButton:disabled { background: rgb(160, 190, 214); color: white; }");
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
        plain.palette.setColor(QPalette::Text, QVCustomPainting::namedColor(QStringLiteral("SideBarTextColor")));
    }
    QStyledItemDelegate::paint(painter, plain, index);
}

QSize QVSidebarItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    return {base.width(), std::max(base.height(), kRowHeight)};
}

QPixmap QVCustomPainting::helpCallout(const QString &text, const QFont &font)
{
    const QFontMetrics metrics(font);
    const QRect textRect = metrics.boundingRect(QRect(0, 0, 260, 1000), Qt::TextWordWrap, text);
    constexpr int kPadding = 6;
    const QSize size(textRect.width() + 2 * kPadding + kCalloutPointer + 1, textRect.height() + 2 * kPadding + 1);
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF note(kCalloutPointer + 0.5, 0.5, size.width() - kCalloutPointer - 1, size.height() - 1);
    QPainterPath shape;
    shape.addRoundedRect(note, 5, 5);
    const qreal middle = note.center().y();
    QPainterPath pointer;
    pointer.moveTo(note.left() + 1, middle - kCalloutPointer / 2.0);
    pointer.lineTo(0.5, middle);
    pointer.lineTo(note.left() + 1, middle + kCalloutPointer / 2.0);
    pointer.closeSubpath();
    shape = shape.united(pointer);
    painter.setPen(QPen(QColor(217, 194, 92), 1));
    painter.setBrush(QColor(255, 247, 194));
    painter.drawPath(shape);
    painter.setFont(font);
    painter.setPen(QColor(60, 60, 60));
    painter.drawText(note.adjusted(kPadding, kPadding, -kPadding, -kPadding), Qt::TextWordWrap | Qt::AlignLeft, text);
    return pixmap;
}
