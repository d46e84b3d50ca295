#pragma once

#include <QWidget>

// A panel of the speed-test window: the bundle's image "bandwidthtest" under its content.
class BandWidthTestView : public QWidget {
    Q_OBJECT

public:
    explicit BandWidthTestView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
