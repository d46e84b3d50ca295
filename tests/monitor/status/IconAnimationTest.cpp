#include "monitor/status/MonitorStatusItem.h"
#include "monitor/status/MenuIconAnimation.h"

#include "tests/support/QtPrinters.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

struct Item : MonitorStatusItem {
    QStringList images;
    void setImage(const QString &name) override { images << name; }
    QString image() const override { return images.isEmpty() ? QString() : images.last(); }
    void setAlternateImage(const QString &) override {}
    void setToolTip(const QString &) override {}
    QString toolTip() const override { return {}; }
    void setMenu(QMenu *) override {}
    QMenu *menu() const override { return nullptr; }
    void setEnabled(bool) override {}
};

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "monitor_status_tests";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

} // namespace

TEST(IconAnimation, FramesInOrderOneTimerAndBlinkingOnlyWhileIdle)
{
    ensureApplication();
    Item item;
    const QStringList frames{"c5", "c4", "c3", "c2", "c1"};
    MenuIconAnimation animation(&item, frames);
    animation.start();
    for (int i = 0; i < 5; ++i)
        animation.step();
    EXPECT_EQ(item.images, (QStringList{"c5", "c4", "c3", "c2", "c1", "c5"})) << "wraps after the fifth";
    animation.start();
    EXPECT_TRUE(animation.isAnimating());
    EXPECT_EQ(MenuIconAnimation::kFrameMs, 170);

    animation.setBlinkingIcons({"b1", "b2"});
    animation.startBlinking();
    EXPECT_FALSE(animation.isBlinking()) << "never while animating";
    animation.stop();
    animation.setShouldBlink(false);
    animation.startBlinking();
    EXPECT_FALSE(animation.isBlinking()) << "not allowed";
    animation.setShouldBlink(true);
    item.images.clear();
    animation.startBlinking();
    EXPECT_TRUE(animation.isBlinking());
    animation.blinkStep();
    animation.blinkStep();
    EXPECT_EQ(item.images, (QStringList{"b1", "b2", "b1"}));
    animation.stopBlinking();

    // One blink image shows on every tick.
    animation.setBlinkingIcons({"only"});
    item.images.clear();
    for (int i = 0; i < 3; ++i)
        animation.blinkStep();
    EXPECT_EQ(item.images, (QStringList{"only", "only", "only"}));
}
