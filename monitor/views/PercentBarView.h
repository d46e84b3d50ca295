#pragma once

#include <QWidget>

// The small percentage bar of the sync windows: the gradient ramp in a rounded frame, the part
// beyond the progress darkened, and the number with a percent sign. The value is shown as stored.
class SyncProgressView : public QWidget {
    Q_OBJECT

public:
    explicit SyncProgressView(QWidget *parent = nullptr);

    qint64 progressValue() const { return mProgressValue; }
    void setProgressValue(qint64 value);
    // Drawn in place of the number, without the overlay; empty: the number.
    void setEmptyString(const QString &text);
    // The part of a bar `width` wide that lies beyond the progress (x and width).
    static QPair<qreal, qreal> overlaySpan(qreal width, qint64 percent);

protected:
    void paintEvent(QPaintEvent *event) override;
    virtual QColor overlayColor() const;
    virtual qreal cornerRadius() const { return 1; }

private:
    qint64 mProgressValue = 0;
    QString mEmptyString;
};

// The status windows' variant: a finer corner and a light-grey overlay.
class ProgressView : public SyncProgressView {
    Q_OBJECT

public:
    using SyncProgressView::SyncProgressView;

protected:
    QColor overlayColor() const override;
    qreal cornerRadius() const override { return 0.5; }
};
