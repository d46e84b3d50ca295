#include "monitor/views/PercentBarView.h"

#include "monitor/views/ViewKitDrawing.h"

#include <QPainter>

SyncProgressView::SyncProgressView(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(60, 12);
}

void SyncProgressView::setProgressValue(qint64 value)
{
    mProgressValue = value;
    update();
}

void SyncProgressView::setEmptyString(const QString &text)
{
    mEmptyString = text;
    update();
}

QPair<qreal, qreal> SyncProgressView::overlaySpan(qreal width, qint64 percent)
{
    const qreal done = width * qreal(percent) / 100.0;
    return {done, width - done};
}

QColor SyncProgressView::overlayColor() const
{
    return QColor::fromRgbF(0, 0, 0, 0.8f);
}

void SyncProgressView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF r = rect();
    const QPainterPath outline = ViewKitDrawing::roundedRect(r, cornerRadius());
    painter.save();
    painter.setClipPath(outline);
    ViewKitDrawing::linearGradientFill(painter, r, true);
    painter.restore();
    if (mEmptyString.isEmpty()) {
        const auto [x, width] = overlaySpan(r.width(), mProgressValue);
        if (width > 0)
            painter.fillRect(QRectF(r.x() + x, r.y(), width, r.height()), overlayColor());
    }
    painter.setPen(QPen(Qt::lightGray, 1));
    painter.drawPath(ViewKitDrawing::panelRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 1));
    QFont font = painter.font();
    font.setPointSizeF(8);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(r, Qt::AlignCenter,
                     mEmptyString.isEmpty() ? QStringLiteral("%1 %2").arg(mProgressValue).arg(QLatin1Char('%'))
                                            : mEmptyString);
}

QColor ProgressView::overlayColor() const
{
    return QColor(Qt::lightGray);
}
