#pragma once

#include <QList>
#include <QWidget>

// One weekday of the day selector: a toggle drawn with the day's name.
class DayControlItem : public QWidget {
    Q_OBJECT

public:
    explicit DayControlItem(int day, QWidget *parent = nullptr);

    bool dayState() const { return mState; }
    void setDayState(bool selected);
    int day() const { return mDay; }
    static QString dayName(int day);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    int mDay;
    bool mState = false;
};

// The seven-day selector of weekly schedules, Sunday (0) to Saturday (6). The items exist from the
// start, so the editor may set days before the selector is first drawn.
class DayControl : public QWidget {
    Q_OBJECT

public:
    explicit DayControl(QWidget *parent = nullptr);

    DayControlItem *item(int day) const { return mSections.value(day); }
    // Ascending indexes of the selected days.
    QList<int> selectedDays() const;
    // 0: every day selected, 1: none, -1: a mixture.
    int dayState() const;
    // 0 selects every day, 1 clears them; any other value keeps them.
    void setDayState(int state);
    // Selects the days named and keeps the others; numbers outside 0-6 are ignored.
    void setSelectedDays(const QList<int> &days);

signals:
    // A click changed a day.
    void stateDidChange();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layOut();
    QList<DayControlItem *> mSections;
};
