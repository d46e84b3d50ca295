#include "DesktopAlertUser.h"

#include "ui/AlertBox.h"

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

TEST(AlertBoxTest, OnlyAClickAnswersABoxOfSeveralButtons)
{
    ensureApplication();
    struct Case {
        QStringList buttons;
        const char *click;
        bool stays;   // after Escape and the close box
        int expected; // the index answered
    };
    const Case cases[] = {
        {{"Yes", "No"}, "Yes", true, 0},
        {{"Yes", "No"}, "No", true, 1},
        {{"Yes", "No", "Cancel"}, "Cancel", true, 2},
        {{"Yes", "No", "Cancel"}, "No", true, 1},
        // A gap keeps the later button's index.
        {{"OK", "", "Delete"}, "Delete", true, 2},
        // A lone acknowledgement closes on Escape, answering with its only button.
        {{"OK"}, "OK", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.buttons.join('/').toStdString() + " -> " + c.click);
        DesktopAlertUser user;
        user.answerNext(QString::fromLatin1(c.click));
        AlertBox::Options options;
        options.title = QStringLiteral("Quarvel");
        options.message = QStringLiteral("Would you like to stop it?");
        options.buttons = c.buttons;
        EXPECT_EQ(AlertBox::run(options), c.expected);
        EXPECT_TRUE(user.shown);
        EXPECT_EQ(user.stayedOpen, c.stays);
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
            box->close();
        }
    EXPECT_TRUE(found);
}

} // namespace
