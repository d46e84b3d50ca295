#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

// The monitor's window background: a rounded light panel with a blue header band and the mark of
// the selected item; dragging it moves its window, dragging its lower-right grip resizes it.
class QVGroundView : public QWidget {
    Q_OBJECT
public:
    explicit QVGroundView(QWidget *parent = nullptr);

    qint64 selectedItem() const { return mSelectedItem; }
    void setSelectedItem(qint64 item);

    // Where the selected item's mark is drawn (items past 2 share the last place).
    static QRect selectionMarkRect(qint64 item);
    // The 16-point square at the lower right that resizes the window.
    QRect resizeRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    enum class Drag { None, Move, Resize };
    qint64 mSelectedItem = 0;
    Drag mDrag = Drag::None;
    QPoint mLastGlobal;
};

// A plain rounded white panel.
class WhiteView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A box filled with grey.
class CustomBox : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};
