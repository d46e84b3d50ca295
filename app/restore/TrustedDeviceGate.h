#pragma once

#include "app/restore/TrustedDeviceClient.h"
#include "app/restore/TwoStepVerificationWindow.h"

#include <QObject>

#include <functional>

class OffThreadCall;

// Lets an online restore go ahead only once the account server trusts this computer: it asks
// the server (off the UI thread), and when the computer is not trusted has a code mailed and
// opens the code window. Exactly one of proceed, failed or cancelled answers each start; a start
// while one is under way is ignored.
class TrustedDeviceGate : public QObject {
    Q_OBJECT
public:
    using CheckCall = std::function<TrustedDeviceClient::Check()>;

    TrustedDeviceGate(CheckCall check, TwoStepVerificationWindow::SendCall send,
                      TwoStepVerificationWindow::VerifyCall verify, QWidget *windowParent = nullptr);
    // The three calls of one client, copied into each call so a call never shares state.
    static TrustedDeviceGate *forClient(const TrustedDeviceClient &client, QWidget *windowParent = nullptr);
    ~TrustedDeviceGate() override;

    // `localDevice`: restores from a local or Wi-Fi device need no check. While the code window
    // is open a new start only brings it to the front.
    void start(bool localDevice);
    bool isBusy() const;

    TwoStepVerificationWindow *window() const { return mWindow; }

signals:
    void proceed();
    void failed(const QString &message);
    void cancelled();

private:
    CheckCall mCheck;
    TwoStepVerificationWindow::SendCall mSend;
    TwoStepVerificationWindow *mWindow = nullptr;
    OffThreadCall *mCall = nullptr;
};
