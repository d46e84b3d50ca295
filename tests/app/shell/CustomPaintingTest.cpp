#include "tests/app/shell/ShellTestSupport.h"

#include "app/views/MyTextFieldCell.h"
#include "app/views/ProgressViewController.h"
#include "app/views/QVCustomPainting.h"
#include "app/views/QVTabViewController.h"

#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QImage blank(int width, int height, QColor fill = Qt::white)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

// Columns of the middle row that are the progress green.
int greenColumns(const QImage &image)
{
    int count = 0;
    for (int x = 0; x < image.width(); ++x)
        count += image.pixel(x, image.height() / 2) == QVCustomPainting::progressGreen().rgb();
    return count;
}

TEST(CustomPainting, AProgressCellsBarIsItsShareOfTheWidth)
{
    struct Case {
        double percent;
        int columns;
    };
    for (const Case &c : {Case{0, 0}, Case{50, 100}, Case{100, 200}, Case{140, 200}}) {
        SCOPED_TRACE(c.percent);
        QImage image = blank(200, 10, Qt::black);
        QPainter painter(&image);
        QVCustomPainting::paintProgressCell(painter, QRectF(0, 0, 200, 10), c.percent);
        painter.end();
        EXPECT_EQ(greenColumns(image), c.columns);
        // What the bar leaves is white.
        if (c.columns < 200) {
            EXPECT_EQ(image.pixelColor(199, 5), QColor(Qt::white));
        }
    }
}

// The ink of a label rendered on white: its first column and row, and its darkest pixel.
struct Ink {
    int left = -1, top = -1;
    QColor darkest = Qt::white;
};
Ink inkOf(QLabel &label)
{
    QImage image = blank(label.width(), label.height());
    label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c == QColor(Qt::white))
                continue;
            ink.left = ink.left < 0 ? x : std::min(ink.left, x);
            ink.top = ink.top < 0 ? y : ink.top;
            if (c.lightness() < ink.darkest.lightness())
                ink.darkest = c;
        }
    return ink;
}

// The sidebar's text cell against a plain label of the same text: 6 points further in, higher
// than centred, and in the text colour its surface gives it.
TEST(CustomPainting, ATextCellSitsSixInAFifthDownInItsSurfacesTextColour)
{
    shelltest::ensureApplication();
    MyTextFieldCell cell;
    QLabel plain;
    const QColor ink(150, 20, 40);
    for (QLabel *label : {static_cast<QLabel *>(&cell), &plain}) {
        label->setText(QStringLiteral("WWW"));
        label->resize(120, 60);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, ink);
        label->setPalette(palette);
    }
    const Ink mine = inkOf(cell);
    const Ink theirs = inkOf(plain);
    ASSERT_GE(mine.left, 0);
    ASSERT_GE(theirs.left, 0);
    EXPECT_NEAR(mine.left - theirs.left, 6, 1);
    EXPECT_LT(mine.top, theirs.top - 5);
    EXPECT_NEAR(mine.darkest.red(), ink.red(), 25);
    EXPECT_NEAR(mine.darkest.green(), ink.green(), 25);
    EXPECT_NEAR(mine.darkest.blue(), ink.blue(), 25);
}

TEST(CustomPainting, TheSelectionFillsTheRowAndLeavesANotchAtItsRightEnd)
{
    QImage image = blank(200, 40);
    QPainter painter(&image);
    QVCustomPainting::paintSidebarSelection(painter, QRectF(0, 0, 190, 40));
    painter.end();
    const QColor selection = QVCustomPainting::namedColor("SideBarColor");
    // Row inset and 10 lower: 1.5 .. 28.5 high, 1 .. 192 wide.
    EXPECT_EQ(image.pixelColor(20, 15), selection);
    EXPECT_EQ(image.pixelColor(185, 15), QColor(Qt::white)) << "the notch shows the background";
    EXPECT_EQ(image.pixelColor(20, 36), QColor(Qt::white)) << "below the marker";
}

TEST(CustomPainting, TheSidebarDrawsNoMarkerWhileSignedOut)
{
    shelltest::ensureApplication();
    QVTabViewController tabs;
    tabs.mTableView->addItem("Backup");
    tabs.mTableView->addItem("Restore");
    tabs.mTableView->setCurrentRow(0);
    tabs.resize(700, 400);
    const QColor selection = QVCustomPainting::namedColor("SideBarColor");
    const auto markerShown = [&] {
        const QRect row = tabs.mTableView->visualItemRect(tabs.mTableView->item(0));
        const QImage image = tabs.mTableView->viewport()->grab().toImage();
        return image.pixelColor(row.left() + 3, row.top() + 8) == selection;
    };
    tabs.setIsLoggedIn(false);
    EXPECT_FALSE(markerShown());
    tabs.setIsLoggedIn(true);
    EXPECT_TRUE(markerShown());
}

TEST(CustomPainting, TheWindowBackgroundHasTheBandAndTheSeparator)
{
    QImage image = blank(600, 300, Qt::black);
    QPainter painter(&image);
    QVCustomPainting::paintWindowBackground(painter, QRectF(0, 0, 600, 300));
    painter.end();
    EXPECT_EQ(image.pixelColor(100, 150), QVCustomPainting::namedColor("SideBarColor"));
    EXPECT_EQ(image.pixelColor(206, 150), QVCustomPainting::namedColor("SideBarColor"));
    EXPECT_EQ(image.pixelColor(208, 150), QColor(Qt::white));
    EXPECT_NE(image.pixelColor(400, 84), QColor(Qt::white)) << "the separator";
    EXPECT_EQ(image.pixelColor(100, 84), QVCustomPainting::namedColor("SideBarColor"));
}

TEST(CustomPainting, OnlyAHighlightedButtonDrawsItsBezel)
{
    for (bool highlighted : {false, true}) {
        QImage image = blank(80, 30, Qt::black);
        QPainter painter(&image);
        QVCustomPainting::paintButtonHighlight(painter, QRectF(0, 0, 80, 30), highlighted);
        painter.end();
        EXPECT_EQ(image.pixelColor(40, 15) == QColor(Qt::white), highlighted);
    }
}

TEST(CustomPainting, AHelpCalloutIsANoteWithItsPointerAndTheTextInside)
{
    shelltest::ensureApplication();
    QFont font;
    font.setPixelSize(12);
    const QImage shortNote = QVCustomPainting::helpCallout(QStringLiteral("Schedule"), font).toImage();
    const QImage longNote = QVCustomPainting::helpCallout(
        QStringLiteral("Drag files and folders here or use Change... to choose them, and then some more words"), font)
                                .toImage();
    ASSERT_FALSE(shortNote.isNull());
    EXPECT_GT(longNote.height(), shortNote.height()) << "a long text wraps to more lines";
    EXPECT_LE(longNote.width(), 260 + 40);
    const int middle = shortNote.height() / 2;
    // The pointer reaches the left edge only at the note's middle; the note's corners stay clear.
    EXPECT_GT(shortNote.pixelColor(1, middle).alpha(), 0);
    EXPECT_EQ(shortNote.pixelColor(1, 0).alpha(), 0);
    EXPECT_EQ(shortNote.pixelColor(shortNote.width() - 1, 0).alpha(), 0);
    // The note is filled pale yellow just inside its border, and the text is drawn darker.
    EXPECT_EQ(shortNote.pixelColor(QVCustomPainting::kCalloutPointer + 3, middle), QColor(255, 247, 194));
    bool dark = false;
    for (int x = 0; x < shortNote.width() && !dark; ++x)
        for (int y = 0; y < shortNote.height() && !dark; ++y)
            dark = shortNote.pixelColor(x, y).alpha() == 255 && shortNote.pixelColor(x, y).lightness() < 128;
    EXPECT_TRUE(dark);
}

// The shapes above as the real views draw them, read back from a grab of each widget.

// A progress panel's bar shows its share in the green over white.
TEST(CustomPainting, TheProgressPanelsBarIsGreenForItsShareAndWhiteBeyond)
{
    shelltest::ensureApplication();
    ProgressViewController panel;
    panel.resize(400, 300);
    panel.show();
    QProgressBar *bar = panel.progressBar();
    bar->setTextVisible(false);
    for (int percent : {0, 25, 100}) {
        SCOPED_TRACE(percent);
        bar->setValue(percent);
        const QImage image = bar->grab().toImage();
        const int y = image.height() / 2;
        int green = 0;
        for (int x = 0; x < image.width(); ++x)
            green += QColor(image.pixel(x, y)).rgb() == QVCustomPainting::progressGreen().rgb();
        EXPECT_NEAR(green, image.width() * percent / 100, 1);
        if (percent < 100) {
            EXPECT_EQ(image.pixelColor(image.width() - 2, y), QColor(Qt::white));
        }
    }
}

// The sidebar's flat buttons draw a face only while pressed on them: a press dragged off the
// button leaves none.
TEST(CustomPainting, ASidebarButtonHasAWhiteFaceWithAGreyOutlineOnlyWhilePressed)
{
    shelltest::ensureApplication();
    QVTabViewController tabs;
    tabs.resize(900, 600);
    tabs.show();
    QPushButton *button = tabs.mViewLogsButton;
    // A background no face of the style would leave: what shows on it is the button's own.
    QPalette red = button->palette();
    red.setColor(QPalette::Window, Qt::red);
    red.setColor(QPalette::Button, Qt::red);
    button->setPalette(red);
    const auto face = [&] {
        const QImage image = button->grab().toImage();
        // Just inside the left edge, half-way down: clear of the title.
        return std::pair{image.pixelColor(4, image.height() / 2), image.pixelColor(1, image.height() / 2)};
    };
    const QPoint centre = button->rect().center();
    EXPECT_EQ(face().first, QColor(Qt::red)) << "no face at rest";

    QTest::mousePress(button, Qt::LeftButton, {}, centre);
    const auto [inside, edge] = face();
    EXPECT_EQ(inside, QColor(Qt::white));
    EXPECT_NE(edge, QColor(Qt::red)) << "the outline";
    EXPECT_NEAR(edge.red(), edge.blue(), 6) << "grey, not red";
    EXPECT_LT(edge.red(), 240) << "darker than the face";

    QTest::mouseMove(button, QPoint(-20, -20));
    EXPECT_FALSE(button->isDown());
    EXPECT_EQ(face().first, QColor(Qt::red)) << "dragged off: no face";
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_EQ(face().first, QColor(Qt::red));
}

// The throttle slider takes the sidebar blue: its handle keeps its brightness in that hue.
TEST(CustomPainting, TheThrottleSliderIsTintedInTheSidebarBlue)
{
    shelltest::ensureApplication();
    ProgressViewController panel;
    panel.resize(400, 300);
    panel.displayBandWidthThrottle(true);
    panel.show();
    QSlider *slider = panel.throttleSlider();
    slider->setValue(50);
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = option.sliderValue = slider->value();
    const QRect handle =
        slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QImage image = slider->grab().toImage();
    const QColor pixel = image.pixelColor(handle.center());
    const QColor tint = QVCustomPainting::namedColor(QStringLiteral("SideBarColor"));
    EXPECT_EQ(pixel.red(), 0) << "no red in the tint";
    ASSERT_GT(pixel.green(), 40) << "a light handle stays light";
    EXPECT_NEAR(double(pixel.blue()) / pixel.green(), double(tint.blue()) / tint.green(), 0.05);
}

// The pages sit on white, whatever the palette gives the window behind them.
TEST(CustomPainting, ThePagesSitOnTheWhiteTabArea)
{
    shelltest::ensureApplication();
    QVTabViewController tabs;
    auto *page = new QWidget;
    tabs.setControllers({{QStringLiteral("Backup"), page}}, nullptr);
    QPalette grey = tabs.mTabView->palette();
    grey.setColor(QPalette::Window, QColor(90, 90, 90));
    tabs.mTabView->setPalette(grey);
    tabs.resize(900, 600);
    tabs.show();
    const QImage image = tabs.mTabView->grab().toImage();
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::white)) << "the band";
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::white));
}

} // namespace
