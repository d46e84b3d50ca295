#include "engine/operations/QuarvelFileProgressReport.h"

#include "engine/operations/QuarvelCoreOperationProgressManager.h"

namespace {
bool readsHundred(const QString &percent)
{
    if (percent == QLatin1String("100"))
        return true;
    bool ok = false;
    const double value = percent.toDouble(&ok);
    return ok && value == 100;
}
} // namespace

QuarvelFileProgressReport::QuarvelFileProgressReport(const QuarvelCoreOperationProgressManager &figures)
    : mFigures(&figures)
{
}

QuarvelFileProgressReport::QuarvelFileProgressReport(QVariantMap details) : mDetails(std::move(details)) {}

QString QuarvelFileProgressReport::detail(const char *key) const
{
    return mDetails->value(QLatin1String(key)).toString();
}

QString QuarvelFileProgressReport::filename() const
{
    return mFigures ? mFigures->progressModel().filename() : detail("filename");
}

QString QuarvelFileProgressReport::transferMode() const
{
    return mFigures ? mFigures->progressModel().tansferMode() : detail("tansferMode");
}

QString QuarvelFileProgressReport::transferStatus() const
{
    return mFigures ? mFigures->progressModel().fileTransferedStatus() : detail("fileTransferedStatus");
}

QString QuarvelFileProgressReport::softLink() const
{
    return mFigures ? mFigures->progressModel().soft_link() : detail("soft_link");
}

QString QuarvelFileProgressReport::fileSize() const
{
    return mFigures ? mFigures->fileSizeText() : detail("filesize");
}

bool QuarvelFileProgressReport::isPercentDone() const
{
    return readsHundred(mFigures ? mFigures->progressModel().percentageStr() : detail("currentFilePercent"));
}

const QVariantMap &QuarvelFileProgressReport::details() const
{
    if (!mDetails)
        mDetails = mFigures->progressDetailsForOperation();
    return *mDetails;
}
