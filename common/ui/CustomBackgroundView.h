#pragma once

#include <QColor>
#include <QWidget>

// A plain view filled with a settable colour and framed by a thin border.
class CustomBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit CustomBackgroundView(QWidget *parent = nullptr);

    // Stores a different colour and repaints; the same colour again changes nothing.
    void setBackground(const QColor &color);
    QColor background() const { return mBackground; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // The border, drawn only on a redraw of the full height so a partial one leaves no seam.
    void drawBorder(QPainter &painter, const QRect &dirty);

private:
    QColor mBackground; // invalid until set: nothing is filled
};
