#include "app/settings/BandWidthTestView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

BandWidthTestView::BandWidthTestView(QWidget *parent) : QWidget(parent)
{
    setProperty("imageName", QStringLiteral("bandwidthtest"));
}

void BandWidthTestView::paintEvent(QPaintEvent *event)
{
    // Without the image (a build that ships none) the panel is plain.
    const QPixmap image(QStringLiteral(":/bandwidthtest"));
    if (!image.isNull()) {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawPixmap(event->rect(), image, image.rect());
    }
    QWidget::paintEvent(event);
}
