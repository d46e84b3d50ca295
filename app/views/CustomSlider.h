#pragma once

#include <QColor>
#include <QSlider>

// A slider in the application's tint: the style's slider, mapped through a false-colour filter
// from black (dark) to the tint (light), so each pixel keeps its brightness and takes the tint's
// hue. The tint is the sidebar blue, or light grey in a dark appearance (never, as the
// application keeps the light one).
class CustomSlider : public QSlider {
    Q_OBJECT
public:
    explicit CustomSlider(Qt::Orientation orientation, QWidget *parent = nullptr);

    static QColor tint();
    // One pixel through the filter: black + brightness x tint, alpha kept.
    static QRgb falseColor(QRgb pixel, const QColor &tint);

protected:
    void paintEvent(QPaintEvent *event) override;
};
