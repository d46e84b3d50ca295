#pragma once

#include <QColor>
#include <QWidget>

// The rounded panel behind the monitor's small windows: a patterned light panel with a thin border.
class RoundedCornersView : public QWidget {
    Q_OBJECT

public:
    explicit RoundedCornersView(QWidget *parent = nullptr);

    qreal borderWidth() const { return mBorderWidth; }
    QColor borderColor() const { return mBorderColor; }
    void setBorderColor(const QColor &color);
    QColor titleColor() const { return mTitleColor; }
    void setTitleColor(const QColor &color);
    bool drawsGradientBackground() const { return mDrawsGradientBackground; }
    void setDrawsGradientBackground(bool on);
    QColor backgroundColor() const { return mBackgroundColor; }
    // Kept and redrawn only while the gradient background is drawn.
    void setBackgroundColor(const QColor &color);
    qreal cornerRadius() const { return 5; }

protected:
    void paintEvent(QPaintEvent *event) override;
    qreal mBorderWidth = 2.0;
    QColor mBorderColor{Qt::gray};
    QColor mTitleColor{Qt::white};
    QColor mBackgroundColor;
    bool mDrawsGradientBackground = true;
};
