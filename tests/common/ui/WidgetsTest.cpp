#include "common/platform/MainBundle.h"
#include "common/ui/CustomBackgroundView.h"
#include "common/ui/QVLevelIndicator.h"
#include "common/ui/ZPUtilityWindows.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <gtest/gtest.h>

namespace {

class Widgets : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "tests";
            static char *argv[] = {name, nullptr};
            new QApplication(argc, argv); // offscreen, kept for the process as a program's is
        }
    }
};

bool greenish(QRgb p)
{
    return qGreen(p) > qRed(p) + 60 && qGreen(p) > qBlue(p) + 60;
}
bool reddish(QRgb p)
{
    return qRed(p) > qGreen(p) + 80 && qRed(p) > qBlue(p) + 80;
}
bool track(QRgb p)
{
    return std::abs(qRed(p) - 227) <= 6 && std::abs(qGreen(p) - 227) <= 6 && std::abs(qBlue(p) - 227) <= 6;
}

} // namespace

TEST_F(Widgets, LevelIndicatorKeepsItsValueInRange)
{
    QVLevelIndicator bar;
    EXPECT_EQ(bar.percentage(), 1u) << "0 reads as 1";
    EXPECT_EQ(bar.percentageText(), "0 %");
    struct Case {
        qint64 set;
        quint64 stored;
        const char *label;
    };
    const Case cases[] = {
        {42, 42, "42 %"}, {150, 100, "100 %"}, {-5, 100, "100 %"}, {0, 1, "0 %"}, {99, 99, "99 %"}};
    for (const Case &c : cases) {
        bar.setPercentage(c.set);
        EXPECT_EQ(bar.percentage(), c.stored) << c.set;
        EXPECT_EQ(bar.percentageText(), c.label) << c.set;
    }
    bar.takeIntValueFrom(" 73 % used");
    EXPECT_EQ(bar.percentage(), 73u);
    bar.takeIntValueFrom("none");
    EXPECT_EQ(bar.percentageText(), "0 %");
}

TEST_F(Widgets, LevelIndicatorPaintsItsShareGreenThenRed)
{
    QVLevelIndicator bar;
    bar.resize(1000, 24);
    const auto painted = [&bar](qint64 percent) {
        bar.setPercentage(percent);
        return bar.grab().toImage();
    };
    const int y = 12;

    QImage image = painted(0);
    EXPECT_TRUE(greenish(image.pixel(7, y))) << "a sliver of bar at 0 %";
    EXPECT_TRUE(track(image.pixel(250, y)));
    EXPECT_TRUE(track(image.pixel(750, y)));

    image = painted(50);
    EXPECT_TRUE(greenish(image.pixel(250, y)));
    EXPECT_TRUE(track(image.pixel(750, y)));

    image = painted(98);
    EXPECT_TRUE(greenish(image.pixel(750, y)));

    for (const qint64 percent : {99, 100}) {
        image = painted(percent);
        EXPECT_TRUE(reddish(image.pixel(250, y))) << percent;
        EXPECT_TRUE(reddish(image.pixel(750, y))) << percent;
    }
}

TEST_F(Widgets, BackgroundViewFramesOnlyAFullRedraw)
{
    CustomBackgroundView view;
    view.resize(200, 100);
    const QColor fill(250, 250, 250);
    view.setBackground(fill);
    EXPECT_EQ(view.background(), fill);

    const QImage full = view.grab().toImage();
    EXPECT_EQ(QColor(full.pixel(100, 50)), fill);
    const auto darker = [&](const QImage &image) {
        return qGray(image.pixel(100, 1)) < 245 || qGray(image.pixel(100, 2)) < 245;
    };
    EXPECT_TRUE(darker(full)) << "the border along the top";

    QImage partial(200, 100, QImage::Format_ARGB32);
    partial.fill(Qt::white);
    view.render(&partial, QPoint(), QRegion(0, 0, 200, 50));
    EXPECT_EQ(QColor(partial.pixel(100, 20)), fill);
    EXPECT_FALSE(darker(partial));
}

TEST_F(Widgets, ButtonTitlesAreCutAndExplained)
{
    MainBundle::setApplication(MainBundle::Application::Windowed);
    QPushButton button;
    const QString title = "A title of thirty characters!!";
    ASSERT_EQ(title.size(), 30);
    ZPUtilityWindows::setButton(&button, {title, Qt::red, QString(), 12, Qt::AlignCenter, 20});
    EXPECT_EQ(button.text(), title.left(20) + "...");
    EXPECT_EQ(button.toolTip(), title);
    EXPECT_EQ(button.palette().color(QPalette::ButtonText), QColor(Qt::red));

    ZPUtilityWindows::setButton(&button, {"Change", {}, QString(), 12, Qt::AlignCenter, 20});
    EXPECT_EQ(button.toolTip(),
              "Content of the current Cloud Drive folder will be moved to the new location");
    MainBundle::setApplication(MainBundle::Application::Monitor);
    ZPUtilityWindows::setButton(&button, {"Move", {}, QString(), 12, Qt::AlignCenter, 20});
    EXPECT_EQ(button.toolTip(),
              QString("Contents of the current Cloud Drive folder will be moved to the new location\u00A0"));

    QLabel label;
    ZPUtilityWindows::setButton(&label, {"Short", {}, QString(), 12, Qt::AlignRight, 20});
    EXPECT_EQ(label.text(), "Short");
    EXPECT_EQ(label.alignment(), Qt::AlignRight);
    ZPUtilityWindows::setButton(nullptr, {"ignored", {}, QString(), 12, Qt::AlignCenter, 20});
}

TEST_F(Widgets, TheLookStaysLightWhateverTheUserChose)
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    QApplication::setPalette(dark);
    EXPECT_FALSE(ZPUtilityWindows::systemAppearanceIsDarkMode());
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 200);
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    EXPECT_EQ(ZPUtilityWindows::backgroundColorForButtons(), QColor(0, 113, 188));
}
