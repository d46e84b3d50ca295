#pragma once

#include "common/vorn/VornOperation.h"

#include <QVariantMap>

class VornQuotaController;

class VornQuotaControllerDelegate {
public:
    virtual ~VornQuotaControllerDelegate() = default;
    // "totalquota", "usedquota", "filecount" (empty texts for values the output lacked).
    virtual void VornQuotaCalculationDidFinishSuccessfully(VornQuotaController &operation,
                                                           const QVariantMap &output) = 0;
    // Null when the engine named nothing the views show.
    virtual void VornQuotaCalculationDidFailWithError(const QString &message, VornQuotaController &operation) = 0;
};

// The account's quota through the engine, live or from the account's quota file; a failed run is
// repeated as a live run up to three times, so one request makes at most four runs.
class VornQuotaController : public VornOperation {
public:
    static constexpr int kMaximumRepeats = 3;

    explicit VornQuotaController(QObject *parent = nullptr);

    void setDelegate(VornQuotaControllerDelegate *delegate) { mDelegateObj = delegate; }
    // "FromFile" reads the quota file; anything else asks live.
    void setCommandType(const QString &type) { mCommandType = type; }
    QString mCommandTypeValue() const { return mCommandType; }
    void setQuotaRetryCount(qint64 count) { quotaRetryCount = count; }
    qint64 retryCountValue() const { return quotaRetryCount; }
    // How many runs this object started.
    int runCount() const { return mRuns; }

    void runCalQuota();
    bool calculateQuotaFromFile();
    bool calculateQuotaWithError();

    // The quota of a run's output: output lines joined where an element was cut, then parsed.
    static QVariantMap quotaFromOutput(const QString &outText, bool fromFile);

private:
    void engineRunFinished(const QString &outText, const QString &errorText) override;

    VornQuotaControllerDelegate *mDelegateObj = nullptr;
    QString mCommandType = QStringLiteral("");
    qint64 quotaRetryCount = 0;
    int mRuns = 0;
};
