#pragma once

#include <QStackedWidget>

// The white area the pages of the main window sit on, with its band along the top.
class QVTabView : public QStackedWidget {
    Q_OBJECT
public:
    explicit QVTabView(QWidget *parent = nullptr);

    static constexpr int kBandHeight = 35;

protected:
    void paintEvent(QPaintEvent *event) override;
};
