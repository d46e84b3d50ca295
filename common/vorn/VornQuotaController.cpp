#include "common/vorn/VornQuotaController.h"

#include "common/platform/ZPLocalizedString.h"
#include "common/utility/QuotaHandlerData.h"

namespace {

enum EngineType { LiveQuota = 4, QuotaFromFile = 5 };

bool failedRun(const QString &out, const QString &err)
{
    for (const QString &text : {out, err})
        if (text.contains(QLatin1String("ERROR")) || text.contains(QLatin1String("error")))
            return true;
    return out == QLatin1String("connection established\n");
}

} // namespace

VornQuotaController::VornQuotaController(QObject *parent) : VornOperation(parent) {}

void VornQuotaController::runCalQuota()
{
    if (mCommandType == QLatin1String("FromFile"))
        calculateQuotaFromFile();
    else
        calculateQuotaWithError();
}

bool VornQuotaController::calculateQuotaFromFile()
{
    ++mRuns;
    QString error;
    if (!startEngineRun(QuotaFromFile, {}, 0, QString(), &error))
        engineRunFinished(QString(), QStringLiteral("error: ") + error);
    return true;
}

bool VornQuotaController::calculateQuotaWithError()
{
    ++mRuns;
    QString error;
    if (!startEngineRun(LiveQuota, {}, 0, QString(), &error))
        engineRunFinished(QString(), QStringLiteral("error: ") + error);
    return true;
}

QVariantMap VornQuotaController::quotaFromOutput(const QString &outText, bool fromFile)
{
    const QStringList raw = outText.split(QLatin1Char('\n'));
    QStringList joined;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        QString line = raw.at(i);
        if (line.startsWith(QLatin1Char('<')) && !line.endsWith(QLatin1Char('>')) && i + 1 < raw.size())
            line += QLatin1Char(' ') + raw.at(++i);
        joined.append(line);
    }
    QString used = QStringLiteral("");
    QString count = QStringLiteral("");
    QString total = QStringLiteral("");
    QuotaHandlerData record;
    for (const QString &line : joined) {
        if (!parseRecord(line, record, 5))
            continue;
        if (!record.usedQuota().isNull())
            used = record.usedQuota();
        if (!record.totalFilesCount().isNull())
            count = record.totalFilesCount();
        if (!record.totalQuota().isNull())
            total = record.totalQuota();
    }
    if (fromFile)
        used = used.section(QLatin1Char(' '), 0, 0);
    return {{QStringLiteral("totalquota"), total},
            {QStringLiteral("usedquota"), used},
            {QStringLiteral("filecount"), count}};
}

void VornQuotaController::engineRunFinished(const QString &outText, const QString &errorText)
{
    if (failedRun(outText, errorText)) {
        trace(QStringLiteral("Quota failed with error:%1 Output:%2 retry count:%3")
                  .arg(errorText, outText)
                  .arg(quotaRetryCount));
        const qint64 before = quotaRetryCount++;
        if (before >= kMaximumRepeats) {
            trace(QStringLiteral("Quota failed ...Quota retry count limit exceeded:%1").arg(quotaRetryCount));
            if (mDelegateObj)
                mDelegateObj->VornQuotaCalculationDidFailWithError(outText, *this);
            return;
        }
        calculateQuotaWithError();
        return;
    }
    trace(QStringLiteral("Quota Success with Output:%1 ").arg(outText));
    if (!outText.isEmpty()) {
        quotaRetryCount = 0;
        if (mDelegateObj)
            mDelegateObj->VornQuotaCalculationDidFinishSuccessfully(
                *this, quotaFromOutput(outText, mCommandType == QLatin1String("FromFile")));
        return;
    }
    QString message;
    for (const char *phrase : {"account is under maintenance", "encryption verification failed"}) {
        if (errorText.contains(QLatin1String(phrase))) {
            const QString localized = ZPLocalizedString(QLatin1String(phrase));
            message = localized.isEmpty() ? QLatin1String(phrase) : localized;
            break;
        }
    }
    if (mDelegateObj)
        mDelegateObj->VornQuotaCalculationDidFailWithError(message, *this);
}
