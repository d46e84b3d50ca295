#pragma once

#include <QWidget>

#include <functional>

class QMouseEvent;

// A transparent view over another that takes its clicks (pointing-hand cursor) and hands each
// press to `viewWasClicked`.
class EventCatcherView : public QWidget {
    Q_OBJECT

public:
    explicit EventCatcherView(QWidget *parent = nullptr);

    // Lays the catcher over the whole of `view`, following its size.
    static EventCatcherView *cover(QWidget *view);

    std::function<void(QMouseEvent *)> viewWasClicked;

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
