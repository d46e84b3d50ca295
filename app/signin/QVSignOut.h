#pragma once

#include <QString>
#include <QVariantList>

struct QVSignInContext;

// Stopping this client's work: sign-out, a profile blocked from the web console, signing in as
// someone else and computer adoption. The engine's running-jobs file tells what runs.
class QVSignOut {
public:
    explicit QVSignOut(QVSignInContext *context);

    void onDisconnect();
    void blockProfileFromWeb();
    void stopIntractiveProcess();
    void stopOngoingOperationsforUser(const QString &account);
    void stopAllChannels(const QString &account);
    void setUserData(const QString &account);

    // The running jobs of this profile for the signed-in account; nothing when the file is missing.
    QVariantList profileJobs(bool *fileExists = nullptr) const;
    bool hasProfileJobs() const { return !profileJobs().isEmpty(); }

private:
    void writeDisconnectMarker();
    // What sign-out and a block share: the quota refresh, the disconnect marker, the sync window.
    void leaveAccount();
    void stopViewsWork();

    QVSignInContext *mContext;
};
