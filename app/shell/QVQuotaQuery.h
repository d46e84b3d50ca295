#pragma once

#include "app/restapi/QuotaRequests.h"
#include "common/vorn/VornQuotaController.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

// One storage-service quota query of the sidebar: a run of the transfer engine ("" asks live,
// "FromFile" reads the account's quota file), or on a private cloud the storage service's quota
// page. Each query ends in `answered` ({"totalquota", "usedquota"} as byte texts) or `failed`.
class QVQuotaQuery : public QObject, private VornQuotaControllerDelegate, private VornQuotaCalculationDelegate {
public:
    struct Options {
        bool privateCloud = false;
        // The account service's user-details script instead of the transfer engine.
        bool userDetails = false;
        QString commandType;
        QString executorPath;
        QString proxySettingsPath;
        std::function<void(const QVariantMap &)> answered;
        std::function<void(const QString &)> failed;
    };

    explicit QVQuotaQuery(Options options, QObject *parent = nullptr);
    ~QVQuotaQuery() override;

    void start();
    bool isRunning() const;

private:
    friend class QVQuotaQueryTestAccess;
    void VornQuotaCalculationDidFinishSuccessfully(VornQuotaController &operation, const QVariantMap &output) override;
    void VornQuotaCalculationDidFailWithError(const QString &message, VornQuotaController &operation) override;
    void quotaRequestDidFinishSuccessfully(const QVariantMap &output) override;
    void quotaRequestDidFailWithError(const QString &message) override;

    Options mOptions;
    std::unique_ptr<VornQuotaController> mEngineQuery;
    std::unique_ptr<QuotaRequest> mPageQuery;
};
