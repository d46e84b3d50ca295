#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

struct QVSignInContext;
class QVAccountData;

// Services of the post-sign-in work that each own one file or one exchange: the dedup-flow
// value and its message, the computer-details update on the account server, the SSL switch and
// language check of rsync accounts and the verify-selection defaults (the main controller reads
// the listing details itself).
class QVSignInServices {
public:
    QVSignInServices(QVSignInContext *context, QVAccountData *data);

    // "Now" of the date rules; tests move it.
    void setClock(std::function<QDateTime()> clock) { mClock = std::move(clock); }
    QDateTime now() const { return mClock(); }

    void writeDeduplicationFlowValueIfItIsEnabledInLogin(const QVariantMap &details);
    void sendDedupMessageToDaemonNew(bool value);
    bool shouldUpdateMachineDetails();
    // Posts the computer's details; blocks until the answer (run it off the main thread).
    void updateUserMachineDetails();
    // The form the update posts, every value escaped.
    QString machineDetailsBody() const;
    void enableSSLForRsync();
    bool shouldEnableSSL() const;
    void CheckLocalizedLanguageForRSyncAccount(const QString &firstLanguage);
    void writeEnumerationVerifySelectionSettingsPlist();

private:
    QVSignInContext *mContext;
    QVAccountData *mData;
    std::function<QDateTime()> mClock;
};
