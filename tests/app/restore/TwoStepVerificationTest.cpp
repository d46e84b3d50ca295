#include "tests/app/restore/RestoreTestSupport.h"
#include "tests/support/AppViewsTestAccess.h"

#include "app/restore/TwoStepVerificationWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimeZone>

#include <atomic>
#include <future>

#include <gtest/gtest.h>

namespace {

using Sent = TrustedDeviceClient::Sent;
using Verify = TrustedDeviceClient::Verify;

TEST(CodeFilterTest, KeepsSixCharactersAndLooksOnlyAtTheLast)
{
    const struct { const char *typed; const char *kept; bool beep; } cases[] = {
        {"", "", false},          {"1", "1", false},         {"12345", "12345", false},
        {"123456", "123456", false}, {"1234567", "123456", true}, {"12a", "12", true},
        {"a", "", true},          {"ab12", "ab12", false},   // a paste ending in a digit stays whole
        {"12 ", "12", true},      {"123456789", "123456", true}, {"12٣", "12", true}, // no other scripts' digits
    };
    for (const auto &c : cases) {
        bool beep = false;
        EXPECT_EQ(TwoStepVerificationWindow::filterCode(QString::fromUtf8(c.typed), &beep), QString::fromUtf8(c.kept))
            << c.typed;
        EXPECT_EQ(beep, c.beep) << c.typed;
    }
}

// The window with calls that answer as the test says, on a clock the test moves.
class CodeWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        restoretest::ensureApplication();
        window = std::make_unique<TwoStepVerificationWindow>(
            [this](bool resend) {
                EXPECT_TRUE(resend);
                ++sends;
                return Sent{sendSucceeds.load(), "b***@example.com"};
            },
            [this](const QString &code) {
                if (holdVerify)
                    released.wait();
                ++verifies;
                if (code == "999999")
                    return Verify::NotValidated; // the server answered something else
                return code == "424242" ? Verify::Accepted : Verify::InvalidCode;
            });
        window->setClock([this] { return now; });
        window->showTwoFAWindow();
    }

    void advance(double seconds)
    {
        now = now.addMSecs(qint64(seconds * 1000));
        window->updateTimer();
    }
    void click(QPushButton *button)
    {
        QSignalSpy done(window.get(), &TwoStepVerificationWindow::callFinished);
        button->click();
        ASSERT_TRUE(done.wait(10000));
    }
    void type(const QString &text) { QTest::keyClicks(window->twoStepVerificationCodeTextField, text); }
    QString countdown() const { return window->twoStepTimerLabel->text(); }
    QString error() const
    {
        return window->twoStepVerificationErrorLabel->isVisible() ? window->twoStepVerificationErrorLabel->text()
                                                                  : QString();
    }

    QDateTime now = QDateTime(QDate(2026, 12, 15), QTime(3, 0), QTimeZone::utc());
    std::unique_ptr<TwoStepVerificationWindow> window;
    std::atomic<bool> sendSucceeds{true};
    std::atomic<int> sends{0};
    std::atomic<int> verifies{0};
    std::atomic<bool> holdVerify{false};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
};

TEST_F(CodeWindowTest, CountsDownAndExpiresAtNinetenthsOfASecond)
{
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isModal());
    EXPECT_EQ(countdown(), "Your verification code will expire in 05:00 minutes");
    advance(1);
    EXPECT_EQ(countdown(), "Your verification code will expire in 04:59 minutes");
    advance(238.5);
    EXPECT_EQ(countdown(), "Your verification code will expire in 01:00 minutes");
    advance(59.45); // 1.05 s left
    EXPECT_EQ(countdown(), "Your verification code will expire in 00:01 minutes");
    EXPECT_FALSE(window->isExpired());
    advance(0.15); // 0.9 s left
    EXPECT_TRUE(window->isExpired());
    EXPECT_TRUE(countdown().isEmpty());
    EXPECT_FALSE(window->twoStepTrustButton->isEnabled());
    EXPECT_FALSE(window->twoStepVerificationCodeTextField->isEnabled());
    EXPECT_TRUE(window->twoStepCancelButton->isEnabled());
    EXPECT_EQ(window->twoStepTimerContainerBox->currentWidget(), window->twoStepResendNowBox);
}

TEST_F(CodeWindowTest, EmptyCodeIsRefusedWithoutACall)
{
    window->twoStepTrustButton->click();
    EXPECT_EQ(error(), "Verification code cannot be empty");
    EXPECT_FALSE(TwoStepVerificationWindowTestAccess::isCallRunning(*window));
    EXPECT_EQ(verifies, 0);
}

TEST_F(CodeWindowTest, WrongCodeKeepsTheWindowAndRightCodeClosesIt)
{
    QSignalSpy trusted(window.get(), &TwoStepVerificationWindow::trusted);
    type("11x1111"); // the letter is dropped as typed
    EXPECT_EQ(window->twoStepVerificationCodeTextField->text(), "111111");
    click(window->twoStepTrustButton);
    EXPECT_EQ(error(), "Entered verification code is invalid");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->twoStepTrustButton->isEnabled());
    EXPECT_TRUE(window->twoStepCancelButton->isEnabled());

    window->twoStepVerificationCodeTextField->clear();
    type("999999");
    click(window->twoStepTrustButton);
    EXPECT_EQ(error(), "Verification code could not be validated. Try again");

    window->twoStepVerificationCodeTextField->clear();
    type("424242");
    click(window->twoStepTrustButton);
    EXPECT_TRUE(window->isTrustDeviceValidated());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(trusted.count(), 1);
}

TEST_F(CodeWindowTest, ResendRestartsTheCountAndFailedResendsFreezeOrKeepExpiry)
{
    advance(100);
    click(window->resendButton);
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(window->twoStepVerificationSuccessMessageLabel->text(), "Successfully sent verification code");
    EXPECT_TRUE(window->twoStepVerificationSuccessMessageLabel->isVisible());
    advance(1);
    EXPECT_EQ(countdown(), "Your verification code will expire in 04:59 minutes");

    // Failing before expiry: the count stops where it was and the code can still be tried.
    sendSucceeds = false;
    click(window->resendButton);
    EXPECT_EQ(error(), "Verification code could not be sent. Try again.");
    EXPECT_FALSE(window->twoStepVerificationSuccessMessageLabel->isVisible());
    advance(30);
    EXPECT_EQ(countdown(), "Your verification code will expire in 04:59 minutes");
    EXPECT_TRUE(window->twoStepTrustButton->isEnabled());
    EXPECT_TRUE(window->twoStepVerificationCodeTextField->isEnabled());

    // After expiry a failed resend leaves only cancel; a good one counts five minutes afresh.
    window->showTwoFAWindow();
    advance(300);
    ASSERT_TRUE(window->isExpired());
    click(window->resendNowButton);
    EXPECT_TRUE(window->isExpired());
    EXPECT_FALSE(window->twoStepTrustButton->isEnabled());
    EXPECT_TRUE(window->twoStepCancelButton->isEnabled());
    sendSucceeds = true;
    click(window->resendNowButton);
    EXPECT_FALSE(window->isExpired());
    EXPECT_TRUE(window->twoStepTrustButton->isEnabled());
    EXPECT_EQ(countdown(), "Your verification code will expire in 05:00 minutes");
    EXPECT_EQ(sends, 4);
}

TEST_F(CodeWindowTest, CancelClosesWithoutTrust)
{
    QSignalSpy cancelled(window.get(), &TwoStepVerificationWindow::cancelledWithoutCode);
    window->twoStepCancelButton->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->isTrustDeviceValidated());
    EXPECT_EQ(cancelled.count(), 1);
}

TEST_F(CodeWindowTest, AnswerArrivingAfterTheWindowClosedIsIgnored)
{
    QSignalSpy trusted(window.get(), &TwoStepVerificationWindow::trusted);
    QSignalSpy cancelled(window.get(), &TwoStepVerificationWindow::cancelledWithoutCode);
    QSignalSpy done(window.get(), &TwoStepVerificationWindow::callFinished);
    holdVerify = true;
    type("424242");
    window->twoStepTrustButton->click();
    EXPECT_FALSE(window->twoStepCancelButton->isEnabled());
    window->close(); // the title bar's close button
    release.set_value();
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_EQ(trusted.count(), 0);
    EXPECT_FALSE(window->isTrustDeviceValidated());
}

TEST_F(CodeWindowTest, MessageNamesTheAddressAsTextOnly)
{
    window->updateTitleWithEmail("<b>x</b>@example.com");
    const QString text = window->twoFAMessage->text();
    EXPECT_TRUE(text.contains("To proceed you must authorize this as a trusted device. This is a<br>one-time"));
    EXPECT_TRUE(text.contains("&lt;b&gt;x&lt;/b&gt;@example.com"));
    EXPECT_TRUE(text.contains("font-size: 15pt"));
}

} // namespace
