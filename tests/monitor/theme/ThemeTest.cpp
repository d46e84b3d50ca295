#include "tests/support/TestBundle.h"

#include "common/platform/ZPLocalizedString.h"
#include "monitor/theme/MonitorTheme.h"
#include "monitor/theme/MonitorWidgets.h"
#include "monitor/windows/DisplayWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QMouseEvent>
#include <QPointer>
#include <QSet>

#include <gtest/gtest.h>

namespace {

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "monitor_theme_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

TEST(MonitorThemeTest, LookFromThePortalElseThePalette)
{
    EXPECT_TRUE(MonitorTheme::isDark(1, false));
    EXPECT_FALSE(MonitorTheme::isDark(2, true));
    EXPECT_TRUE(MonitorTheme::isDark(0, true)) << "no preference: the palette";
    EXPECT_FALSE(MonitorTheme::isDark(std::nullopt, false));
    EXPECT_TRUE(MonitorTheme::isDark(std::nullopt, true));

    const auto light = MonitorTheme::buttonColours(false);
    const auto dark = MonitorTheme::buttonColours(true);
    EXPECT_EQ(light.background, QColor(234, 240, 244));
    EXPECT_EQ(light.pressed, QColor(169, 214, 244));
    EXPECT_EQ(light.border, QColor(0, 113, 188));
    EXPECT_EQ(light.title, QColor(0, 113, 188));
    EXPECT_EQ(dark.background, QColor(84, 84, 84));
    EXPECT_EQ(dark.pressed, QColor(101, 101, 101));
    EXPECT_EQ(dark.border, QColor(84, 84, 84));
    EXPECT_EQ(dark.title, QColor(Qt::white));
}

TEST(MonitorThemeTest, MonochromeImageOfEachLookNeverDoublesTheSuffix)
{
    const QSet<QString> images{QStringLiteral("bw_icon"), QStringLiteral("bw_icon_alt"), QStringLiteral("bw_pause")};
    const auto exists = [&images](const QString &name) { return images.contains(name); };
    const struct {
        const char *current;
        bool dark;
        const char *chosen;
    } cases[] = {
        {"bw_icon", true, "bw_icon_alt"},  {"bw_icon_alt", true, "bw_icon_alt"}, {"bw_icon_alt", false, "bw_icon"},
        {"bw_icon", false, "bw_icon"},     {"bw_pause", true, "bw_pause"},       {"bw_pause_alt", true, "bw_pause"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MonitorTheme::statusImage(QString::fromLatin1(c.current), c.dark, exists), QString::fromLatin1(c.chosen))
            << c.current << (c.dark ? " dark" : " light");
}

TEST(MonitorWidgetsTest, TabPaneAndEtchedShadow)
{
    ensureApplication();
    LogTabView tabs;
    EXPECT_EQ(tabs.paneColour(), QColor(Qt::white));
    tabs.setDark(true);
    EXPECT_EQ(tabs.paneColour(), QColor(50, 50, 50));
    EtchedTextCell text(QStringLiteral("Quarvel"));
    EXPECT_EQ(text.shadowColor(), QColor(255, 255, 255, 76));
    text.setShadowColor(Qt::black);
    EXPECT_EQ(text.shadowColor(), QColor(Qt::black));
    EXPECT_FALSE(text.grab().isNull());
}

TEST(MonitorWidgetsTest, TrayHelpOncePerMarker)
{
    ensureApplication();
    TestBundle bundle(MainBundle::Application::Monitor);
    const QString marker = bundle.pathForKey(QStringLiteral("InstallForTrayInfoPath"));
    TrayHelp help([] { return QPoint(600, 400); });
    EXPECT_FALSE(help.showTrayHelp()) << "no marker, no picture";

    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(help.showTrayHelp(50));
    ASSERT_TRUE(help.animationArrowWindow());
    EXPECT_EQ(help.animationArrowWindow()->size(), QSize(307, 99));
    EXPECT_EQ(help.animationArrowWindow()->pos(), QPoint(600 - 153, 400 - 105));
    EXPECT_FALSE(QFile::exists(marker)) << "removed at once";
    QElapsedTimer waited;
    waited.start();
    while (help.animationArrowWindow() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_FALSE(help.animationArrowWindow()) << "closed when its time is up";
    EXPECT_FALSE(help.showTrayHelp()) << "later starts show nothing";
    reloadZPLocalizedStringTable();
}

// The bubble is the borderless window holding the language's picture, and a click on the picture
// closes it before its time.
TEST(MonitorWidgetsTest, TrayHelpIsTheBorderlessBubbleAndAClickClosesIt)
{
    ensureApplication();
    TestBundle bundle(MainBundle::Application::Monitor);
    QFile file(bundle.pathForKey(QStringLiteral("InstallForTrayInfoPath")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    TrayHelp help([] { return QPoint(600, 400); });
    ASSERT_TRUE(help.showTrayHelp());
    QPointer<QWidget> window = help.animationArrowWindow();
    ASSERT_TRUE(qobject_cast<BorderlessWindow *>(window.data()));
    auto *picture = window->findChild<ArrowView *>();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->geometry(), window->rect());
    const QStringList languages = QLocale().uiLanguages();
    EXPECT_EQ(picture->pictureName(),
              ArrowView::pictureNameForLanguage(languages.isEmpty() ? QString() : languages.first()));

    // As a click reaches the picture: the press goes up to the window when the picture leaves it.
    const QPointF at(10, 10);
    QMouseEvent press(QEvent::MouseButtonPress, at, picture->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(picture, &press);
    EXPECT_FALSE(help.animationArrowWindow()) << "a click lets the bubble go";
    EXPECT_TRUE(window->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window) << "and it is released";
    reloadZPLocalizedStringTable();
}

} // namespace
