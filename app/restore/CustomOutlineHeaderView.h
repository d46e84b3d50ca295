#pragma once

#include <QHeaderView>

// The restore tree's column header: dark grey behind its sections.
class CustomOutlineHeaderView : public QHeaderView {
    Q_OBJECT

public:
    explicit CustomOutlineHeaderView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
