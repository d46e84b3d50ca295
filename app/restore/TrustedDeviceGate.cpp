#include "app/restore/TrustedDeviceGate.h"

#include "app/restore/OffThreadCall.h"

#include <QLabel>

namespace {

const QString kCheckFailed = QStringLiteral("Failed to continue with restore. Try again.");
const QString kNotSent = QStringLiteral("Verification code could not be sent. Try again.");

} // namespace

TrustedDeviceGate::TrustedDeviceGate(CheckCall check, TwoStepVerificationWindow::SendCall send,
                                     TwoStepVerificationWindow::VerifyCall verify, QWidget *windowParent)
    : mCheck(std::move(check)), mSend(send)
{
    mCall = new OffThreadCall(this);
    mWindow = new TwoStepVerificationWindow(std::move(send), std::move(verify), windowParent);
    connect(mWindow, &TwoStepVerificationWindow::trusted, this, &TrustedDeviceGate::proceed);
    connect(mWindow, &TwoStepVerificationWindow::cancelledWithoutCode, this, &TrustedDeviceGate::cancelled);
}

TrustedDeviceGate *TrustedDeviceGate::forClient(const TrustedDeviceClient &client, QWidget *windowParent)
{
    return new TrustedDeviceGate([client] { return client.checkForTrustedIP(); },
                                 [client](bool resend) { return client.sendTrustedOTPToEmail(resend); },
                                 [client](const QString &code) { return client.validateOtpCode(code); },
                                 windowParent);
}

TrustedDeviceGate::~TrustedDeviceGate()
{
    // The window may have no parent; it goes with the gate.
    if (!mWindow->parent())
        delete mWindow;
}

bool TrustedDeviceGate::isBusy() const { return mCall->isRunning() || mWindow->isVisible(); }

void TrustedDeviceGate::start(bool localDevice)
{
    if (mWindow->isVisible()) {
        mWindow->raise();
        mWindow->activateWindow();
        return;
    }
    if (mCall->isRunning())
        return;
    if (localDevice) {
        emit proceed();
        return;
    }
    CheckCall check = mCheck;
    mCall->run([check] { return QVariant::fromValue(int(check ? check() : TrustedDeviceClient::Check::Failure)); },
               [this](const QVariant &value) {
                   switch (TrustedDeviceClient::Check(value.toInt())) {
                   case TrustedDeviceClient::Check::Trusted:
                       emit proceed();
                       return;
                   case TrustedDeviceClient::Check::Failure:
                       emit failed(kCheckFailed);
                       return;
                   case TrustedDeviceClient::Check::NotTrusted:
                       break;
                   }
                   TwoStepVerificationWindow::SendCall send = mSend;
                   mCall->run(
                       [send] {
                           const TrustedDeviceClient::Sent sent = send ? send(false) : TrustedDeviceClient::Sent{};
                           return QVariant::fromValue(QStringList{sent.sent ? "1" : "0", sent.email});
                       },
                       [this](const QVariant &value) {
                           const QStringList sent = value.toStringList();
                           mWindow->twoStepVerificationErrorLabel->hide();
                           if (sent.value(0) == QLatin1String("1")) {
                               if (!sent.value(1).isEmpty())
                                   mWindow->updateTitleWithEmail(sent.value(1));
                           } else {
                               // The window opens all the same, so the user can resend or cancel.
                               mWindow->verificationCodeError(kNotSent);
                           }
                           mWindow->showTwoFAWindow();
                       });
               });
}
