#pragma once

#include <QWidget>

// The small ring beside a set pane's "in progress" button that fills with the running backup's
// percentage.
class CircularProgress : public QWidget {
    Q_OBJECT

public:
    explicit CircularProgress(QWidget *parent = nullptr);

    // Clamped to 0-100.
    void setProgress(int percent);
    int progress() const { return mPercent; }
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int mPercent = 0;
};
