#pragma once

#include "common/network/ScriptURLConnectionDelegate.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

class ScriptURLConnection;

// The answers of the two web quota requests: {"totalquota", "usedquota"} as the service gives
// them, or "EmailValidationFailure".
class VornQuotaCalculationDelegate {
public:
    virtual ~VornQuotaCalculationDelegate() = default;
    virtual void quotaRequestDidFinishSuccessfully(const QVariantMap &output) = 0;
    virtual void quotaRequestDidFailWithError(const QString &message) = 0;
};

// One quota question over HTTPS: the storage service's REST path "vorn/getAccountQuota"
// (VornQuotaCalculation) or the account service's user-details CGI (CGIQuotaController). Every
// request ends in one of the two call-backs.
class QuotaRequest : private ScriptURLConnectionDelegate {
public:
    enum class Kind { Rest, UserDetails };
    explicit QuotaRequest(Kind kind);
    virtual ~QuotaRequest();

    void setDelegate(VornQuotaCalculationDelegate *delegate) { mDelegate = delegate; }
    bool isRunning() const { return mIsRunning; }
    // Sends the request (the user-details form only when the proxy gate is open).
    void start();
    // Where the request goes and what it sends.
    QString requestURL() const;
    QString requestForm() const;
    // The answer of a reply body; empty when it holds no attributed element.
    QVariantMap parseValidationOutput(const QByteArray &body) const;

private:
    void ConnectionDidReceivedData(const QByteArray &data, ScriptURLConnection *connection) override;
    void connectionFailedWithError(const URLError &error, ScriptURLConnection *connection) override;
    void fail();

    Kind mKind;
    VornQuotaCalculationDelegate *mDelegate = nullptr;
    bool mIsRunning = false;
    std::unique_ptr<ScriptURLConnection> mValidatorConnectionObj;
};
