#include "monitor/views/DayControl.h"
#include "monitor/views/PercentBarView.h"
#include "monitor/views/ViewKitDrawing.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace {

void click(QWidget *widget)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

void ensureApp()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "monitor_views_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

} // namespace

TEST(DayControlTest, StatesSelectionsAndClicks)
{
    ensureApp();
    DayControl control;
    // Days may be set before the control is ever drawn; numbers outside the week are ignored.
    control.setSelectedDays({1, 3, 9, -1});
    EXPECT_EQ(control.selectedDays(), (QList<int>{1, 3}));
    EXPECT_EQ(control.dayState(), -1);
    control.setDayState(-1);
    EXPECT_EQ(control.selectedDays(), (QList<int>{1, 3})) << "-1 keeps the individual days";
    control.setSelectedDays({});
    EXPECT_EQ(control.selectedDays(), (QList<int>{1, 3})) << "an empty list changes nothing";
    control.setDayState(0);
    EXPECT_EQ(control.dayState(), 0);
    EXPECT_EQ(control.selectedDays().size(), 7);
    control.setDayState(1);
    EXPECT_EQ(control.dayState(), 1);
    EXPECT_TRUE(control.selectedDays().isEmpty());

    control.resize(7 * 40, 24);
    control.show();
    int changed = 0;
    QObject::connect(&control, &DayControl::stateDidChange, [&changed] { ++changed; });
    click(control.item(4));
    EXPECT_EQ(control.selectedDays(), (QList<int>{4})) << "only the clicked day toggles";
    EXPECT_EQ(changed, 1);
    click(control.item(4));
    EXPECT_TRUE(control.selectedDays().isEmpty());
    EXPECT_EQ(changed, 2);
    // Seven equal slices from the left edge.
    EXPECT_EQ(control.item(0)->geometry().x(), 0);
    EXPECT_EQ(control.item(6)->geometry().x(), 240);
}

TEST(ViewKitDrawingTest, RoundedRectangles)
{
    EXPECT_TRUE(ViewKitDrawing::roundedRect(QRectF(), 4).isEmpty()) << "an empty rectangle gives no path";
    const QRectF r(0, 0, 40, 10);
    // A radius beyond half the shorter side is drawn with half of it: the ends become half circles.
    const QPainterPath capped = ViewKitDrawing::roundedRect(r, 100);
    EXPECT_EQ(capped.boundingRect(), r);
    EXPECT_TRUE(capped.contains(QPointF(20, 5)));
    EXPECT_FALSE(capped.contains(QPointF(0.5, 0.5)));
    EXPECT_TRUE(capped.contains(QPointF(5, 0.5))) << "the corner arc ends at the middle of the short side";
    const QPainterPath plain = ViewKitDrawing::roundedRect(r, 0);
    EXPECT_TRUE(plain.contains(QPointF(0.5, 0.5))) << "radius 0: a plain rectangle";
}

TEST(ViewKitDrawingTest, ProgressOverlayIsNotClamped)
{
    using Span = QPair<qreal, qreal>;
    EXPECT_EQ(SyncProgressView::overlaySpan(200, 0), Span(0, 200)) << "0 darkens the whole bar";
    EXPECT_EQ(SyncProgressView::overlaySpan(200, 100), Span(200, 0));
    EXPECT_EQ(SyncProgressView::overlaySpan(200, 25), Span(50, 150));
    ensureApp();
    SyncProgressView bar;
    bar.setProgressValue(140);
    EXPECT_EQ(bar.progressValue(), 140) << "stored as given";
}

TEST(ViewKitDrawingTest, WholeTreeIsDisabled)
{
    ensureApp();
    QWidget root;
    auto *group = new QGroupBox(&root);
    auto *inner = new QWidget(group);
    auto *deep = new QCheckBox(inner);
    auto *direct = new QCheckBox(&root);
    ViewKitDrawing::setSubViewsEnabled(&root, false);
    EXPECT_FALSE(direct->isEnabled());
    EXPECT_FALSE(deep->isEnabled()) << "nested controls at every depth";
    ViewKitDrawing::setSubViewsEnabled(&root, true);
    EXPECT_TRUE(deep->isEnabled());
}

TEST(ViewKitDrawingTest, DurationOrderAndDragImages)
{
    EXPECT_TRUE(ViewKitDrawing::durationLessThan(QStringLiteral("9"), QStringLiteral("10")));
    EXPECT_FALSE(ViewKitDrawing::durationLessThan(QStringLiteral("10"), QStringLiteral("9")));
    EXPECT_TRUE(ViewKitDrawing::durationLessThan(QStringLiteral("00:00:9"), QStringLiteral("00:00:10")));
    EXPECT_TRUE(ViewKitDrawing::durationLessThan(QStringLiteral("01:59:59"), QStringLiteral("02:00:00")));
    EXPECT_FALSE(ViewKitDrawing::durationLessThan(QStringLiteral("5"), QStringLiteral("5")));

    struct Case {
        qsizetype rows;
        const char *name;
        QPoint at;
    };
    const Case cases[] = {{1, "", {}},           {2, "drag1", {10, 7}},    {9, "drag1", {10, 7}},
                          {10, "drag1", {7, 7}}, {99, "drag1", {7, 7}},    {100, "drag2", {10, 7}},
                          {999, "drag2", {10, 7}}, {1000, "drag3", {10, 7}}, {10000, "drag4", {10, 7}}};
    for (const Case &c : cases) {
        const auto image = ViewKitDrawing::dragImageForRows(c.rows);
        EXPECT_EQ(image.name, QLatin1String(c.name)) << c.rows;
        EXPECT_EQ(image.countAt, c.at) << c.rows;
    }
}
