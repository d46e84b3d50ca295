#pragma once

#include <QProgressBar>

// A determinate progress bar drawn as the application's own cell: white, then the green bar of its
// share of the width (QVCustomPainting::paintProgressCell), its text (when shown) over both. A
// bar without a range (busy) keeps the style's drawing.
class ProgressIndicatorCell : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressIndicatorCell(QWidget *parent = nullptr);

    // The value as a share of the range, 0 to 100.
    double percent() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
