#include "app/restore/TwoStepVerificationWindow.h"

#include "app/restore/OffThreadCall.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kNotSent = QStringLiteral("Verification code could not be sent. Try again.");
const QString kNotValidated = QStringLiteral("Verification code could not be validated. Try again");
const QString kInvalid = QStringLiteral("Entered verification code is invalid");
const QString kEmpty = QStringLiteral("Verification code cannot be empty");
const QString kResent = QStringLiteral("Successfully sent verification code");
const QString kCountdown = QStringLiteral("Your verification code will expire in %1 minutes");

// "mm:ss" of a duration, counted without any time zone.
QString minutesSeconds(double seconds)
{
    return QTime(0, 0).addSecs(int(seconds)).toString(QStringLiteral("mm:ss"));
}

} // namespace

TwoStepVerificationWindow::TwoStepVerificationWindow(SendCall send, VerifyCall verify, QWidget *parent)
    : QDialog(parent), mSend(std::move(send)), mVerify(std::move(verify)),
      mClock([] { return QDateTime::currentDateTimeUtc(); })
{
    setWindowTitle(QStringLiteral("Trust this device"));
    setModal(true);

    twoFAMessage = new QLabel(this);
    twoFAMessage->setObjectName(QStringLiteral("twoFAMessage"));
    twoFAMessage->setAlignment(Qt::AlignCenter);
    twoFAMessage->setTextFormat(Qt::RichText);
    twoStepVerificationCodeTextField = new QLineEdit(this);
    twoStepVerificationCodeTextField->setObjectName(QStringLiteral("twoStepVerificationCodeTextField"));
    twoStepVerificationCodeTextField->setAlignment(Qt::AlignCenter);
    twoStepVerificationErrorLabel = new QLabel(this);
    twoStepVerificationErrorLabel->setObjectName(QStringLiteral("twoStepVerificationErrorLabel"));
    twoStepVerificationErrorLabel->setStyleSheet(QStringLiteral("color: red;"));
    twoStepVerificationErrorLabel->hide();
    twoStepVerificationSuccessMessageLabel = new QLabel(this);
    twoStepVerificationSuccessMessageLabel->setObjectName(QStringLiteral("twoStepVerificationSuccessMessageLabel"));
    twoStepVerificationSuccessMessageLabel->hide();

    twoStepTimerBox = new QWidget(this);
    twoStepTimerLabel = new QLabel(twoStepTimerBox);
    twoStepTimerLabel->setObjectName(QStringLiteral("twoStepTimerLabel"));
    resendButton = new QPushButton(QStringLiteral("Resend code"), twoStepTimerBox);
    resendButton->setObjectName(QStringLiteral("resendButton"));
    resendButton->setFlat(true);
    auto *timerRow = new QHBoxLayout(twoStepTimerBox);
    timerRow->addWidget(twoStepTimerLabel, 1);
    timerRow->addWidget(resendButton);

    twoStepResendNowBox = new QWidget(this);
    twoStepResendNowBox->setAutoFillBackground(true);
    QPalette grey = twoStepResendNowBox->palette();
    grey.setColor(QPalette::Window, QColor(246, 246, 246));
    twoStepResendNowBox->setPalette(grey);
    // The whole line is the button: the expiry and the way out in one.
    resendNowButton =
        new QPushButton(QStringLiteral("Your verification code has expired! Resend Now!"), twoStepResendNowBox);
    resendNowButton->setObjectName(QStringLiteral("resendNowButton"));
    resendNowButton->setFlat(true);
    auto *expiredRow = new QHBoxLayout(twoStepResendNowBox);
    expiredRow->addWidget(resendNowButton, 1);

    twoStepTimerContainerBox = new QStackedWidget(this);
    twoStepTimerContainerBox->addWidget(twoStepTimerBox);
    twoStepTimerContainerBox->addWidget(twoStepResendNowBox);

    twoStepTrustButton = new QPushButton(QStringLiteral("Trust Device"), this);
    twoStepTrustButton->setObjectName(QStringLiteral("twoStepTrustButton"));
    twoStepTrustButton->setDefault(true);
    twoStepCancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    twoStepCancelButton->setObjectName(QStringLiteral("twoStepCancelButton"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(twoStepCancelButton);
    buttons->addWidget(twoStepTrustButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(twoFAMessage);
    layout->addWidget(twoStepVerificationCodeTextField);
    layout->addWidget(twoStepVerificationErrorLabel);
    layout->addWidget(twoStepVerificationSuccessMessageLabel);
    layout->addWidget(twoStepTimerContainerBox);
    layout->addLayout(buttons);

    mCall = new OffThreadCall(this);
    connect(mCall, &OffThreadCall::finished, this, &TwoStepVerificationWindow::callFinished);
    mStopTimer = new QTimer(this);
    mStopTimer->setInterval(1000);
    connect(mStopTimer, &QTimer::timeout, this, &TwoStepVerificationWindow::updateTimer);
    connect(twoStepTrustButton, &QPushButton::clicked, this, &TwoStepVerificationWindow::trustDevice);
    connect(twoStepCancelButton, &QPushButton::clicked, this, &TwoStepVerificationWindow::closeTwoFAWindow);
    connect(resendButton, &QPushButton::clicked, this, [this] { resendCodeOnExpiry(false); });
    connect(resendNowButton, &QPushButton::clicked, this, [this] { resendCodeOnExpiry(true); });
    connect(twoStepVerificationCodeTextField, &QLineEdit::textEdited, this, &TwoStepVerificationWindow::codeEdited);
    // The help button has nothing to show yet.
}

TwoStepVerificationWindow::~TwoStepVerificationWindow() = default;

QString TwoStepVerificationWindow::filterCode(const QString &text, bool *beep)
{
    if (beep)
        *beep = false;
    if (text.isEmpty())
        return text;
    if (text.size() <= 6 && text.back().isDigit() && text.back().unicode() < 128)
        return text;
    if (beep)
        *beep = true;
    return text.size() > 6 ? text.left(6) : text.chopped(1);
}

void TwoStepVerificationWindow::codeEdited(const QString &text)
{
    bool beep = false;
    const QString filtered = filterCode(text, &beep);
    if (filtered != text)
        twoStepVerificationCodeTextField->setText(filtered);
    if (beep)
        QApplication::beep();
}

void TwoStepVerificationWindow::updateTitleWithEmail(const QString &email)
{
    QString text = QStringLiteral("To proceed you must authorize this as a trusted device. This is a\none-time process "
                                  "to ensure your identity. Enter the one-time\nverification code sent to your "
                                  "registered email address\n")
                       .toHtmlEscaped()
                       .replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    text += QStringLiteral("<span style=\"font-family: Helvetica; font-weight: bold; font-size: 15pt;\">%1</span>")
                .arg(email.toHtmlEscaped());
    twoFAMessage->setText(text);
}

void TwoStepVerificationWindow::verificationCodeError(const QString &text)
{
    twoStepVerificationSuccessMessageLabel->hide();
    twoStepVerificationErrorLabel->setText(text);
    twoStepVerificationErrorLabel->show();
}

void TwoStepVerificationWindow::verificationSuccessMessage(const QString &text)
{
    twoStepVerificationErrorLabel->hide();
    twoStepVerificationSuccessMessageLabel->setText(text);
    twoStepVerificationSuccessMessageLabel->show();
}

void TwoStepVerificationWindow::showTwoFAWindow()
{
    mValidated = false;
    mClosing = false;
    setupTwoFactorComponents();
    twoStepVerificationSuccessMessageLabel->hide();
    twoStepVerificationSuccessMessageLabel->clear();
    if (QWidget *owner = parentWidget())
        move(owner->geometry().center() - rect().center());
    show();
    raise();
    activateWindow();
}

void TwoStepVerificationWindow::setupTwoFactorComponents()
{
    if (twoStepVerificationErrorLabel->isHidden())
        twoStepVerificationErrorLabel->clear();
    mStopTimer->stop();
    twoStepTimerLabel->setText(QStringLiteral("Your verification code will expire in 05:00 minutes"));
    mStartDate = mClock();
    mTimeInterval = 0;
    mStopTimer->start();
    twoStepVerificationCodeTextField->clear();
    twoStepVerificationCodeTextField->setFocus();
    twoStepTrustButton->setEnabled(true);
    resendButton->setEnabled(true);
    twoStepVerificationCodeTextField->setEnabled(true);
    twoStepTrustButton->show();
    twoStepTimerContainerBox->setCurrentWidget(twoStepTimerBox);
}

bool TwoStepVerificationWindow::isExpired() const
{
    return twoStepTimerContainerBox->currentWidget() == twoStepResendNowBox;
}

void TwoStepVerificationWindow::updateTimer()
{
    if (!mStopTimer->isActive())
        return; // a tick queued before the count stopped
    mTimeInterval = double(mStartDate.msecsTo(mClock())) / 1000.0;
    const double remaining = kCountdownSeconds - mTimeInterval;
    if (remaining > 0.9)
        twoStepTimerLabel->setText(kCountdown.arg(minutesSeconds(remaining)));
    else
        setupTimerExpireUIcomponents();
}

void TwoStepVerificationWindow::setupTimerExpireUIcomponents()
{
    twoStepTimerLabel->clear();
    mStopTimer->stop();
    mTimeInterval = 0;
    twoStepTrustButton->setEnabled(false);
    twoStepVerificationCodeTextField->setEnabled(false);
    twoStepTimerContainerBox->setCurrentWidget(twoStepResendNowBox);
}

void TwoStepVerificationWindow::setControls(bool trust, bool cancel, bool field)
{
    twoStepTrustButton->setEnabled(trust);
    twoStepCancelButton->setEnabled(cancel);
    twoStepVerificationCodeTextField->setEnabled(field);
}

void TwoStepVerificationWindow::runCall(std::function<QVariant()> work, std::function<void(const QVariant &)> done)
{
    const bool started = mCall->run(std::move(work), [this, done = std::move(done)](const QVariant &result) {
        resendButton->setEnabled(true);
        resendNowButton->setEnabled(true);
        // Closed meanwhile: the answer no longer counts, not even an accepted code.
        if (!mClosing)
            done(result);
    });
    if (started) {
        resendButton->setEnabled(false);
        resendNowButton->setEnabled(false);
    }
}

void TwoStepVerificationWindow::resendCodeOnExpiry(bool afterExpiry)
{
    setControls(false, false, false);
    mStopTimer->stop();
    SendCall send = mSend;
    runCall([send] { return QVariant::fromValue(send ? send(true).sent : false); },
            [this, afterExpiry](const QVariant &sent) {
                if (sent.toBool()) {
                    verificationSuccessMessage(kResent);
                    setupTwoFactorComponents();
                    setControls(true, true, true);
                } else {
                    verificationCodeError(kNotSent);
                    if (afterExpiry)
                        setControls(false, true, false);
                    else
                        setControls(true, true, true); // the count stays stopped
                }
            });
}

void TwoStepVerificationWindow::trustDevice()
{
    const QString code = twoStepVerificationCodeTextField->text();
    if (code.isEmpty()) {
        verificationCodeError(kEmpty);
        return;
    }
    setControls(false, false, false);
    VerifyCall verify = mVerify;
    runCall([verify, code] {
                return QVariant::fromValue(int(verify ? verify(code) : TrustedDeviceClient::Verify::NotValidated));
            },
            [this](const QVariant &value) {
                const auto outcome = TrustedDeviceClient::Verify(value.toInt());
                // A code typed after expiry was refused by the count, not the server.
                setControls(!isExpired(), true, !isExpired());
                if (outcome == TrustedDeviceClient::Verify::Accepted) {
                    mValidated = true;
                    closeTwoFAWindow();
                    return;
                }
                verificationCodeError(outcome == TrustedDeviceClient::Verify::InvalidCode ? kInvalid : kNotValidated);
            });
}

void TwoStepVerificationWindow::closeTwoFAWindow()
{
    mStopTimer->stop();
    if (mClosing)
        return;
    mClosing = true;
    hide();
    if (mValidated)
        emit trusted();
    else
        emit cancelledWithoutCode();
}

void TwoStepVerificationWindow::closeEvent(QCloseEvent *event)
{
    closeTwoFAWindow();
    event->accept();
}

void TwoStepVerificationWindow::reject() { closeTwoFAWindow(); }
