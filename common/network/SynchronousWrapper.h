#pragma once

#include "common/network/SynchronousWrapperDelegate.h"
#include "common/network/URLError.h"
#include "common/network/URLRequest.h"

#include <QByteArray>
#include <QString>

class QEventLoop;

// A blocking send that runs the calling thread's own event loop until the request ends (so
// other events of that thread go on being served meanwhile), or the same with every callback
// forwarded to a delegate. No retries. The calling thread must be one whose loop may be run.
class SynchronousWrapper {
public:
    explicit SynchronousWrapper(SynchronousWrapperDelegate *delegate = nullptr);
    SynchronousWrapper(const SynchronousWrapper &) = delete;
    SynchronousWrapper &operator=(const SynchronousWrapper &) = delete;

    // Proxy credentials, the password in plain form.
    void SetUserName(const QString &userName, const QString &password);
    // Kept for callers that set it; the server's certificate is verified all the same.
    void setShouldHAndleServerTrust() { mShouldHandleServerTrust = true; }
    void setIsCertificateRequired(bool value) { mIsCertificateRequired = value; }
    bool isCertificateRequired() const { return mIsCertificateRequired; }

    // The body of the answer (empty when nothing came); `error` gets the failure, a null error
    // when there was none.
    QByteArray sendSynchronousRequest(const URLRequest &request, URLError *error);
    // Runs the request with its callbacks going to the delegate and waits for its end; `error`
    // gets the failure, or a null error.
    void ConnectRequest(const URLRequest &request, URLError *error);

    bool isSynchrounousRequestIsInProgress() const { return mInProgress; }

private:
    enum class Kind { Synchronous, Forwarded };
    void run(const URLRequest &request, Kind kind);

    SynchronousWrapperDelegate *mDelegate;
    QString mUserName;
    QString mPassword;
    URLError mError;
    QByteArray mOutputData;
    bool mInProgress = false;
    bool mIsCertificateRequired = false;
    bool mShouldHandleServerTrust = false;
};
