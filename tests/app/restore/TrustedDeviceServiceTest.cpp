#include "tests/support/LoopbackService.h"
#include "tests/app/restore/RestoreTestSupport.h"
#include "tests/support/TestBundle.h"

#include "app/restore/TrustedDeviceGate.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Check = TrustedDeviceClient::Check;

const QString kUser = QStringLiteral("erin");
const QString kPassword = QStringLiteral("correct horse battery staple, long");
const QString kFailed = QStringLiteral("Failed to continue with restore. Try again.");

// The gate and its code window against the service stand-in on 127.0.0.1.
class TrustedDeviceServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        restoretest::ensureApplication(); // before the service, which would make a plain one
        service = std::make_unique<LoopbackService>();
        ASSERT_TRUE(service->start());
        ASSERT_TRUE(service->addAccount(kUser, kPassword));
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Windowed, service->bundleOverrides());
        gate.reset(TrustedDeviceGate::forClient(client));
    }

    // Starts the gate and waits for its answer or for the code window.
    void start(bool local = false)
    {
        gate->start(local);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !gate->isBusy() || gate->window()->isVisible(); }, 20000));
    }
    void trustWith(const QString &code)
    {
        TwoStepVerificationWindow *w = gate->window();
        w->twoStepVerificationCodeTextField->setText(code);
        QSignalSpy done(w, &TwoStepVerificationWindow::callFinished);
        w->twoStepTrustButton->click();
        ASSERT_TRUE(done.wait(20000));
    }
    QString error() const
    {
        QLabel *label = gate->window()->twoStepVerificationErrorLabel;
        return label->isVisible() ? label->text() : QString();
    }

    std::unique_ptr<LoopbackService> service;
    std::unique_ptr<TestBundle> bundle;
    TrustedDeviceClient client{kUser, kPassword, 10};
    std::unique_ptr<TrustedDeviceGate> gate;
};

TEST_F(TrustedDeviceServiceTest, CheckFollowsTheCommandLineAndRefusesBadCredentials)
{
    EXPECT_EQ(client.checkForTrustedIP(), Check::NotTrusted);
    ASSERT_TRUE(service->setTrusted(kUser, true));
    EXPECT_EQ(client.checkForTrustedIP(), Check::Trusted);
    ASSERT_TRUE(service->setTrusted(kUser, false));
    EXPECT_EQ(client.checkForTrustedIP(), Check::NotTrusted);
    EXPECT_EQ(TrustedDeviceClient(kUser, "wrong password").checkForTrustedIP(), Check::Failure);

    // What went over the wire: JSON with the headers asked for, never a credential in the clear.
    const QList<QVariantMap> journal = service->journal();
    ASSERT_FALSE(journal.isEmpty());
    for (const QVariantMap &entry : journal) {
        EXPECT_EQ(entry["path"], "/quarvel/login/trusted/check/ip");
        EXPECT_EQ(entry["contentType"], "application/json");
        EXPECT_FALSE(entry["body"].toByteArray().contains(kPassword.toUtf8()));
        EXPECT_FALSE(entry["body"].toByteArray().contains("\"erin\""));
    }
}

TEST_F(TrustedDeviceServiceTest, TrustedAndLocalRestoresProceedWithoutTheWindow)
{
    QSignalSpy proceed(gate.get(), &TrustedDeviceGate::proceed);
    start(true);
    EXPECT_EQ(proceed.count(), 1);
    EXPECT_TRUE(service->journal().isEmpty()); // a local restore asks nobody

    ASSERT_TRUE(service->setTrusted(kUser, true));
    start();
    EXPECT_EQ(proceed.count(), 2);
    EXPECT_FALSE(gate->window()->isVisible());
    EXPECT_TRUE(service->trustedMail().isEmpty());
}

TEST_F(TrustedDeviceServiceTest, FailedCheckReportsAndOpensNothing)
{
    gate.reset(TrustedDeviceGate::forClient(TrustedDeviceClient(kUser, "wrong password", 10)));
    QSignalSpy failed(gate.get(), &TrustedDeviceGate::failed);
    start();
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][0].toString(), kFailed);
    EXPECT_FALSE(gate->window()->isVisible());

    // The connection dropped every time (the network layer resends once by itself).
    service->addFault({{"op", "webapi"}, {"action", "drop"}, {"path", "/quarvel/login/trusted/check/ip"}, {"count", 0}});
    gate.reset(TrustedDeviceGate::forClient(client));
    QSignalSpy failedAgain(gate.get(), &TrustedDeviceGate::failed);
    start();
    EXPECT_EQ(failedAgain.count(), 1);
}

TEST_F(TrustedDeviceServiceTest, UntrustedDeviceIsTrustedWithTheMailedCode)
{
    QSignalSpy proceed(gate.get(), &TrustedDeviceGate::proceed);
    start();
    TwoStepVerificationWindow *w = gate->window();
    ASSERT_TRUE(w->isVisible());
    const QList<QVariantMap> mail = service->trustedMail();
    ASSERT_EQ(mail.size(), 1);
    EXPECT_EQ(mail[0]["user"], kUser);
    EXPECT_TRUE(QRegularExpression("^[0-9]{6}$").match(mail[0]["code"].toString()).hasMatch());
    EXPECT_TRUE(w->twoFAMessage->text().contains(mail[0]["email"].toString()));
    EXPECT_TRUE(error().isEmpty());

    // A wrong code: the window stays and says so.
    const QString wrong = mail[0]["code"].toString() == "000000" ? "111111" : "000000";
    trustWith(wrong);
    EXPECT_EQ(error(), "Entered verification code is invalid");
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(proceed.count(), 0);

    // A new code replaces the first one.
    QSignalSpy resent(w, &TwoStepVerificationWindow::callFinished);
    w->resendButton->click();
    ASSERT_TRUE(resent.wait(20000));
    const QList<QVariantMap> again = service->trustedMail();
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(w->twoStepVerificationSuccessMessageLabel->text(), "Successfully sent verification code");
    if (again[0]["code"] != again[1]["code"]) {
        trustWith(again[0]["code"].toString());
        EXPECT_EQ(error(), "Entered verification code is invalid");
    }

    trustWith(again[1]["code"].toString());
    EXPECT_EQ(proceed.count(), 1);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(client.checkForTrustedIP(), Check::Trusted);
}

TEST_F(TrustedDeviceServiceTest, CodeThatCannotBeSentStillOpensTheWindowAndCancelSendsNothing)
{
    service->addFault({{"op", "webapi"}, {"action", "reply"}, {"status", 500}, {"text", "busy"},
                       {"path", "/quarvel/login/trusted/send/otp"}});
    QSignalSpy cancelled(gate.get(), &TrustedDeviceGate::cancelled);
    QSignalSpy proceed(gate.get(), &TrustedDeviceGate::proceed);
    start();
    ASSERT_TRUE(gate->window()->isVisible());
    EXPECT_EQ(error(), "Verification code could not be sent. Try again.");
    EXPECT_TRUE(service->trustedMail().isEmpty());

    // A second start while the window is open only raises it.
    gate->start(false);
    EXPECT_FALSE(gate->isBusy() && !gate->window()->isVisible());

    gate->window()->twoStepCancelButton->click();
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_EQ(proceed.count(), 0);
    EXPECT_EQ(client.checkForTrustedIP(), Check::NotTrusted);
}

} // namespace
