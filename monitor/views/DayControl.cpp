#include "monitor/views/DayControl.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

const QColor kSelected(0x5c, 0x93, 0xc7);
const QColor kDeselected(0xe6, 0xea, 0xee);

} // namespace

DayControlItem::DayControlItem(int day, QWidget *parent) : QWidget(parent), mDay(day)
{
    setObjectName(QStringLiteral("day%1").arg(day));
    setToolTip(dayName(day));
}

QString DayControlItem::dayName(int day)
{
    static const char *const names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
                                        "Saturday"};
    return day >= 0 && day < 7 ? tr(names[day]) : QString();
}

void DayControlItem::setDayState(bool selected)
{
    if (mState == selected)
        return;
    mState = selected;
    update();
}

void DayControlItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect().adjusted(1, 1, -1, -1), mState ? kSelected : kDeselected);
    QFont font = painter.font();
    font.setPointSizeF(10);
    painter.setFont(font);
    painter.setPen(mState ? Qt::white : Qt::darkGray);
    painter.drawText(rect().translated(0, 5 / 2), Qt::AlignCenter, dayName(mDay).left(3));
}

void DayControlItem::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    setDayState(!mState);
    emit clicked();
}

DayControl::DayControl(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dayControlClassInstance"));
    for (int day = 0; day < 7; ++day) {
        auto *item = new DayControlItem(day, this);
        connect(item, &DayControlItem::clicked, this, [this] {
            update();
            emit stateDidChange();
        });
        mSections << item;
    }
    setMinimumSize(7 * 36, 24);
    layOut();
}

void DayControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void DayControl::layOut()
{
    // Seven equal slices from the left edge.
    const float slice = float(width()) / 7.0f;
    for (int day = 0; day < mSections.size(); ++day)
        mSections.at(day)->setGeometry(int(slice * float(day)), 0, int(slice), height());
}

QList<int> DayControl::selectedDays() const
{
    QList<int> days;
    for (const DayControlItem *item : mSections) {
        if (item->dayState())
            days << item->day();
    }
    return days;
}

int DayControl::dayState() const
{
    const qsizetype selected = selectedDays().size();
    if (selected == mSections.size())
        return 0;
    return selected == 0 ? 1 : -1;
}

void DayControl::setDayState(int state)
{
    if (state == 0 || state == 1) {
        for (DayControlItem *item : std::as_const(mSections))
            item->setDayState(state == 0);
    }
    update();
}

void DayControl::setSelectedDays(const QList<int> &days)
{
    for (const int day : days) {
        if (day >= 0 && day < mSections.size())
            mSections.at(day)->setDayState(true);
    }
    update();
}
