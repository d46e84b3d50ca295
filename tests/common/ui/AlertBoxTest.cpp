#include "tests/support/DesktopAlertUser.h"

#include "common/ui/AlertBox.h"

#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

void ensureApplication()
{
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "tests";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv); // offscreen, kept for the process as a program's is
    }
}

// Escape and the close box give the question's harmless answer and nothing else; a question that
// names none answers only to a click.
TEST(AlertBoxTest, EscapeAndTheCloseBoxGiveTheHarmlessAnswer)
{
    ensureApplication();
    using Way = DesktopAlertUser::Way;
    struct Case {
        QStringList buttons;
        int escapeButton;
        Way way;
        const char *button; // clicked, or clicked when the box stays open
        bool stays;         // after Escape or the close box
        int expected;       // the index answered
    };
    const Case cases[] = {
        {{"Yes", "No"}, 1, Way::Escape, "Yes", false, 1},
        {{"Yes", "No"}, 1, Way::CloseBox, "Yes", false, 1},
        // The harmless answer may be the default button.
        {{"No", "Yes"}, 0, Way::Escape, "Yes", false, 0},
        {{"No", "Yes"}, 0, Way::CloseBox, "Yes", false, 0},
        {{"Yes", "No", "Cancel"}, 2, Way::Escape, "No", false, 2},
        {{"Yes", "No", "Cancel"}, 2, Way::CloseBox, "No", false, 2},
        // A click still gives its own answer.
        {{"Yes", "No"}, 1, Way::Click, "Yes", false, 0},
        {{"Yes", "No", "Cancel"}, 2, Way::Click, "No", false, 1},
        // A gap keeps the later button's index.
        {{"OK", "", "Delete"}, 0, Way::Escape, "Delete", false, 0},
        {{"OK", "", "Delete"}, -1, Way::Click, "Delete", false, 2},
        // No harmless answer named: Escape and the close box do nothing.
        {{"Yes", "No"}, -1, Way::Escape, "No", true, 1},
        {{"Yes", "No"}, -1, Way::CloseBox, "No", true, 1},
        // A lone acknowledgement closes on Escape, answering with its only button.
        {{"OK"}, -1, Way::Escape, "OK", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.buttons.join('/').toStdString() + " escape " + std::to_string(c.escapeButton) + " way " +
                     std::to_string(int(c.way)));
        DesktopAlertUser user;
        user.answerNext(c.way, QString::fromLatin1(c.button));
        AlertBox::Options options;
        options.title = QStringLiteral("Quarvel");
        options.message = QStringLiteral("Would you like to stop it?");
        options.buttons = c.buttons;
        options.escapeButton = c.escapeButton;
        EXPECT_EQ(AlertBox::run(options), c.expected);
        EXPECT_TRUE(user.shown);
        EXPECT_EQ(c.way != Way::Click && user.stayedOpen, c.stays);
        EXPECT_EQ(user.message, options.message);
    }
}

TEST(AlertBoxTest, ABoxThatIsNotModalAnswersAtOnceAndStaysShown)
{
    ensureApplication();
    AlertBox::Options options;
    options.message = QStringLiteral("Backup is in progress.");
    options.buttons = {QStringLiteral("OK")};
    options.modal = false;
    EXPECT_EQ(AlertBox::run(options), -1);
    bool found = false;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(top);
            box && box->isVisible() && box->text() == options.message) {
            found = true;
            // It holds no other window: a menu or another window still takes input.
            EXPECT_EQ(box->windowModality(), Qt::NonModal);
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            box->close();
        }
    EXPECT_TRUE(found);
}

// The linked words open what they name and answer nothing: the box stays until a button is clicked.
// Markup in the rest of the message is shown as written.
TEST(AlertBoxTest, ALinkInTheMessageActsWithoutAnsweringTheBox)
{
    ensureApplication();
    int opened = 0;
    bool openAfterLink = false;
    QString shownText;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        shownText = label->text();
        EXPECT_FALSE(label->openExternalLinks());
        emit label->linkActivated(QStringLiteral("#"));
        QCoreApplication::processEvents();
        openAfterLink = box->isVisible();
        for (QAbstractButton *button : box->buttons())
            if (button->text() == QLatin1String("OK"))
                button->click();
    });
    AlertBox::Options options;
    options.message = QStringLiteral("Warning! <b>Backups</b> will not work. Learn more");
    options.buttons = {QStringLiteral("Grant"), QStringLiteral("OK")};
    options.link = QStringLiteral("Learn more");
    options.linkActivated = [&opened] { ++opened; };
    EXPECT_EQ(AlertBox::run(options), 1);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(openAfterLink);
    EXPECT_TRUE(shownText.contains(QStringLiteral("&lt;b&gt;Backups&lt;/b&gt;")));
    EXPECT_TRUE(shownText.contains(QStringLiteral("<a href=\"#\">Learn more</a>")));
}

} // namespace
