#include "common/ui/QVLevelIndicator.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

namespace {
QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b), 1.0f);
}

const QColor kTrack = rgb(0.89, 0.89, 0.89);
} // namespace

QVLevelIndicator::QVLevelIndicator(QWidget *parent) : QWidget(parent)
{
    setPercentage(0);
}

void QVLevelIndicator::setPercentage(qint64 percent)
{
    if (percent < 0)
        return;
    mPercent = quint64(std::min<qint64>(percent, 100));
    mPercentStr = QStringLiteral("%1 %").arg(mPercent);
}

quint64 QVLevelIndicator::percentage() const
{
    return mPercent == 0 ? 1 : mPercent;
}

void QVLevelIndicator::takeIntValueFrom(const QString &text)
{
    // Leading blanks, an optional sign and the digits that follow, as a text's integer value reads.
    static const QRegularExpression kLeadingInteger(QStringLiteral("\\A\\s*([+-]?\\d+)"));
    const QRegularExpressionMatch match = kLeadingInteger.match(text);
    bool ok = false;
    const qint64 value = match.hasMatch() ? match.captured(1).toLongLong(&ok) : 0;
    setPercentage(ok ? value : 0);
}

QSize QVLevelIndicator::sizeHint() const
{
    return {160, 18};
}

void QVLevelIndicator::paintEvent(QPaintEvent *event)
{
    const QRectF r = event->rect();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath outline;
    outline.addRoundedRect(r, 8, 8);
    painter.setClipPath(outline);
    painter.fillRect(r, kTrack);

    const bool full = percentage() >= 99;
    QRectF bar = r;
    bar.setWidth(double(percentage()) * r.width() / 100.0);
    // The gradient runs from the top down, its end colour reached at 80 % of the height.
    QLinearGradient gradient(bar.topLeft(), bar.bottomLeft());
    gradient.setColorAt(0.0, full ? rgb(0.952, 0.66, 0.69) : rgb(0.32, 0.93, 0.30));
    gradient.setColorAt(0.8, full ? rgb(0.96, 0.19, 0.19) : rgb(0.27, 0.60, 0.25));
    QPainterPath barPath;
    barPath.addRoundedRect(bar, 0.5, 0.5);
    painter.fillPath(barPath, gradient);

    painter.setPen(QPen(palette().color(QPalette::Mid), 2.5));
    painter.drawPath(outline);

    QFont font = this->font();
    font.setBold(true);
    font.setPointSizeF(10);
    painter.setFont(font);
    painter.setPen(full ? QColor(Qt::white) : rgb(0.2, 0.2, 0.2));
    const QSizeF text = QFontMetricsF(font).size(Qt::TextSingleLine, mPercentStr);
    // Centred, one point above the middle.
    painter.drawText(QRectF(r.width() / 2 - text.width() / 2, r.height() / 2 - text.height() / 2 - 1,
                            text.width(), text.height()),
                     Qt::AlignCenter, mPercentStr);

    painter.setPen(QPen(kTrack, 1.0));
    painter.drawRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), 7.5, 7.5);
}
