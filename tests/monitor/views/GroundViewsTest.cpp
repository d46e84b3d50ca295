// The window background and the plain panels: what they paint where, and that dragging the
// background moves its window while its grip resizes it within the window's limits.
#include "monitor/views/GroundViews.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace {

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

void drag(QWidget *view, QPoint from, QPoint by)
{
    const auto send = [view](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, from + by, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from + by, Qt::NoButton);
}

} // namespace

TEST(GroundViewTest, MarksBandAndPanels)
{
    ensureApp();
    const struct {
        qint64 item;
        QRect mark;
    } cases[] = {{0, {0, 31, 5, 38}}, {1, {0, 73, 5, 38}}, {2, {0, 115, 5, 38}}, {3, {0, 157, 5, 38}}, {9, {0, 157, 5, 38}}};
    for (const auto &c : cases)
        EXPECT_EQ(QVGroundView::selectionMarkRect(c.item), c.mark) << c.item;

    QVGroundView ground;
    ground.resize(200, 260);
    ground.setSelectedItem(1);
    const QImage picture = ground.grab().toImage();
    const QColor band(picture.pixel(100, 4));
    EXPECT_TRUE(band.blue() >= 199 && band.blue() <= 212 && band.red() >= 110 && band.red() <= 125)
        << "the header band's blue: " << band.name().toStdString();
    EXPECT_GE(QColor(picture.pixel(1, 90)).red(), 240) << "the mark covers the border at the selected item";
    EXPECT_LT(QColor(picture.pixel(1, 40)).red(), 200) << "only the selected item's place is marked";
    EXPECT_EQ(ground.resizeRect(), QRect(184, 244, 16, 16));

    WhiteView white;
    white.resize(40, 40);
    EXPECT_EQ(QColor(white.grab().toImage().pixel(20, 20)), QColor(250, 250, 250));
    CustomBox box;
    box.resize(10, 10);
    EXPECT_EQ(QColor(box.grab().toImage().pixel(5, 5)), QColor(128, 128, 128));
}

TEST(GroundViewTest, DraggingMovesTheWindowAndTheGripResizesIt)
{
    ensureApp();
    QWidget window;
    auto *ground = new QVGroundView(&window);
    window.setMinimumSize(150, 150);
    window.setMaximumSize(330, 400);
    window.resize(300, 200);
    ground->resize(300, 200);
    window.move(100, 100);
    window.show();

    drag(ground, QPoint(50, 50), QPoint(15, -10));
    EXPECT_EQ(window.pos(), QPoint(115, 90));
    EXPECT_EQ(window.size(), QSize(300, 200));

    drag(ground, QPoint(292, 192), QPoint(50, 20));
    EXPECT_EQ(window.size(), QSize(330, 220)) << "wider only up to the maximum";
    EXPECT_EQ(window.pos(), QPoint(115, 90));
}
