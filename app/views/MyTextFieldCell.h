#pragma once

#include <QLabel>
#include <QRectF>

// A one-line text of the main window drawn as the application's own text cell: set 6 points in
// from the left and a fifth (not a half) of the free height down, in the text colour of the
// surface it sits on (the sidebar's on the blue band, where a dark slate could not be read).
class MyTextFieldCell : public QLabel {
    Q_OBJECT
public:
    explicit MyTextFieldCell(QWidget *parent = nullptr);

    // Where the text of the given height goes within the bounds, before the 6-point indent.
    static QRectF titleRectForBounds(const QRectF &bounds, qreal textHeight);
    static constexpr qreal kIndent = 6.0;

protected:
    void paintEvent(QPaintEvent *event) override;
};
