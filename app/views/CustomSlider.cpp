#include "app/views/CustomSlider.h"

#include "common/ui/ZPUtilityWindows.h"
#include "app/views/QVCustomPainting.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionSlider>

CustomSlider::CustomSlider(Qt::Orientation orientation, QWidget *parent) : QSlider(orientation, parent) {}

QColor CustomSlider::tint()
{
    return ZPUtilityWindows::systemAppearanceIsDarkMode() ? QColor(Qt::lightGray)
                                                          : QVCustomPainting::namedColor(QStringLiteral("SideBarColor"));
}

QRgb CustomSlider::falseColor(QRgb pixel, const QColor &tint)
{
    // Rec. 709 luma, as the filter reads brightness.
    const double light = (0.2126 * qRed(pixel) + 0.7152 * qGreen(pixel) + 0.0722 * qBlue(pixel)) / 255.0;
    return qRgba(qRound(light * tint.red()), qRound(light * tint.green()), qRound(light * tint.blue()),
                 qAlpha(pixel));
}

void CustomSlider::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    QImage image(size() * ratio, QImage::Format_ARGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter base(&image);
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
        if (tickPosition() != NoTicks)
            option.subControls |= QStyle::SC_SliderTickmarks;
        style()->drawComplexControl(QStyle::CC_Slider, &option, &base, this);
    }
    const QColor colour = tint();
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) != 0)
                line[x] = falseColor(line[x], colour);
    }
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), image);
}
