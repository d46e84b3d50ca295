#pragma once

#include <QString>
#include <QWidget>

// A rounded bar showing a percentage with its value written in the middle: green below 99 %, red
// with a white label from 99 % on. A value of 0 still shows a sliver of bar, as the original did.
class QVLevelIndicator : public QWidget {
    Q_OBJECT
public:
    explicit QVLevelIndicator(QWidget *parent = nullptr);

    // Values above 100 become 100; a negative value changes nothing. Does not repaint by itself:
    // the caller updates the view when it is ready.
    void setPercentage(qint64 percent);
    // The stored value, or 1 in place of 0.
    quint64 percentage() const;
    // The label text, "42 %".
    QString percentageText() const { return mPercentStr; }
    // setPercentage with the leading integer of the text ("42 %" gives 42, "abc" gives 0).
    void takeIntValueFrom(const QString &text);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    quint64 mPercent = 0;
    QString mPercentStr;
};
