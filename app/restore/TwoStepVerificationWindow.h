#pragma once

#include "app/restore/TrustedDeviceClient.h"

#include <QDateTime>
#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class OffThreadCall;
class QTimer;

// The modal window that takes the one-time code the account server mailed: a five-minute
// countdown (on an injectable clock) that expires at 0.9 s or less, resend while counting and
// after expiry, and the trust button that verifies the code. The server calls run off the UI
// thread; while one runs the buttons and the field are disabled.
class TwoStepVerificationWindow : public QDialog {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    using SendCall = std::function<TrustedDeviceClient::Sent(bool resend)>;
    using VerifyCall = std::function<TrustedDeviceClient::Verify(const QString &code)>;

    static constexpr double kCountdownSeconds = 300.0;

    TwoStepVerificationWindow(SendCall send, VerifyCall verify, QWidget *parent = nullptr);
    ~TwoStepVerificationWindow() override;

    void setClock(Clock clock) { mClock = std::move(clock); }

    // Opens the window for a code that was (or failed to be) sent: resets it and shows it modal.
    void showTwoFAWindow();
    void updateTitleWithEmail(const QString &email);
    void verificationCodeError(const QString &text);
    void verificationSuccessMessage(const QString &text);

    // The typing rule of the code field: at most six characters and only the last one typed is
    // checked for being a digit. The filtered text; *beep says whether to sound the bell.
    static QString filterCode(const QString &text, bool *beep = nullptr);

    bool isTrustDeviceValidated() const { return mValidated; }
    bool isExpired() const;

    // One countdown tick; the 1-s timer calls it.
    void updateTimer();

    // Controls, for the view's tests and screenshots.
    QLabel *twoFAMessage = nullptr;
    QLineEdit *twoStepVerificationCodeTextField = nullptr;
    QPushButton *twoStepTrustButton = nullptr;
    QPushButton *twoStepCancelButton = nullptr;
    QPushButton *resendButton = nullptr;
    QPushButton *resendNowButton = nullptr;
    QLabel *twoStepTimerLabel = nullptr;
    QStackedWidget *twoStepTimerContainerBox = nullptr;
    QWidget *twoStepTimerBox = nullptr;
    QWidget *twoStepResendNowBox = nullptr;
    QLabel *twoStepVerificationErrorLabel = nullptr;
    QLabel *twoStepVerificationSuccessMessageLabel = nullptr;

signals:
    // A code was accepted; the window has closed.
    void trusted();
    // The window closed without an accepted code.
    void cancelledWithoutCode();
    // A server call finished and its result was applied (tests wait for it).
    void callFinished();

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    friend class TwoStepVerificationWindowTestAccess;
    void setupTwoFactorComponents();
    void setupTimerExpireUIcomponents();
    void trustDevice();
    void resendCodeOnExpiry(bool afterExpiry);
    void closeTwoFAWindow();
    void setControls(bool trust, bool cancel, bool field);
    void codeEdited(const QString &text);
    // Runs `work` off the UI thread and `done` back on it, the resend links disabled meanwhile.
    void runCall(std::function<QVariant()> work, std::function<void(const QVariant &)> done);

    SendCall mSend;
    VerifyCall mVerify;
    Clock mClock;
    QTimer *mStopTimer = nullptr;
    QDateTime mStartDate;
    double mTimeInterval = 0;
    bool mValidated = false;
    bool mClosing = false;
    OffThreadCall *mCall = nullptr;
};
