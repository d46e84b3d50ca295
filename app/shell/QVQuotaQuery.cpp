#include "app/shell/QVQuotaQuery.h"

QVQuotaQuery::QVQuotaQuery(Options options, QObject *parent) : QObject(parent), mOptions(std::move(options)) {}

QVQuotaQuery::~QVQuotaQuery() = default;

void QVQuotaQuery::start()
{
    if (mOptions.privateCloud || mOptions.userDetails) {
        mPageQuery = std::make_unique<QuotaRequest>(mOptions.userDetails ? QuotaRequest::Kind::UserDetails
                                                                         : QuotaRequest::Kind::Rest);
        mPageQuery->setDelegate(this);
        mPageQuery->start();
        return;
    }
    mEngineQuery = std::make_unique<VornQuotaController>();
    mEngineQuery->setQuotaRetryCount(0);
    mEngineQuery->setExecutorPath(mOptions.executorPath);
    if (!mOptions.proxySettingsPath.isEmpty())
        mEngineQuery->setProxyObjectWithSettingsFile(mOptions.proxySettingsPath);
    mEngineQuery->setCommandType(mOptions.commandType);
    mEngineQuery->setDelegate(this);
    mEngineQuery->runCalQuota();
}

bool QVQuotaQuery::isRunning() const
{
    return (mEngineQuery && mEngineQuery->isRunning()) || (mPageQuery && mPageQuery->isRunning());
}

void QVQuotaQuery::VornQuotaCalculationDidFinishSuccessfully(VornQuotaController &, const QVariantMap &output)
{
    if (mOptions.answered)
        mOptions.answered(output);
}

void QVQuotaQuery::VornQuotaCalculationDidFailWithError(const QString &message, VornQuotaController &)
{
    if (mOptions.failed)
        mOptions.failed(message);
}

void QVQuotaQuery::quotaRequestDidFinishSuccessfully(const QVariantMap &output)
{
    if (mOptions.answered)
        mOptions.answered(output);
}

void QVQuotaQuery::quotaRequestDidFailWithError(const QString &message)
{
    if (mOptions.failed)
        mOptions.failed(message);
}
