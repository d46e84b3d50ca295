// The sidebar's quota line as the main controller drives it: the stored quota at sign-in, the
// rsync recalculation request and its retries, the listing details that decide what the line
// shows, the after-backup update from the listing database, and the quota-exceeded alert.
#include "app/shell/QVMainController.h"
#include "app/views/AlertPaneWindowController.h"

#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/database/QVDatabaseWrapper.h"
#include "common/network/DomainResponseHandler.h"
#include "common/platform/PlistValue.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/shell/QVFormRequest.h"
#include "app/shell/QVQuotaLine.h"
#include "app/shell/QVQuotaQuery.h"
#include "app/shell/QVQuotaStore.h"
#include "app/shell/QVSessionSignal.h"
#include "app/signin/QVAccountFiles.h"

#include <QFileInfo>
#include <QUrlQuery>

namespace {
constexpr int kRsyncQuotaRefreshMsec = 30 * 1000;
constexpr int kRecalculationTimeout = 900;
constexpr int kThinClientNoticeMsec = 6 * 1000;
constexpr double kMB = 1.0 / 1048576.0;

const QString kShouldList = QStringLiteral("Should perform listing for recalculate");
const QString kListingDone = QStringLiteral("Is listing done for recalculate");
const QString kListingRunning = QStringLiteral("isLDBOperationInProgress");

QString ldbDetailsPath()
{
    return QVAccountFiles::setting(QStringLiteral("LDBDetailsFilePath"), User::sharedUser()->UserName());
}

QString planText(const QString &key)
{
    return QVAccountFiles::readText(QVAccountFiles::setting(key, User::sharedUser()->UserName()))
        .value_or(QString());
}
} // namespace

QVariant QVMainController::ldbDetailForKey(const QString &key) const
{
    const QString path = ldbDetailsPath();
    if (!QFileInfo(path).isFile())
        return {};
    return QVAccountFiles::readDictionary(path).value(key);
}

void QVMainController::setLDBDetail(const QVariant &value, const QString &key)
{
    // Only a file the listing already made; written whole, owner-only like every account file.
    const QString path = ldbDetailsPath();
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink())
        return;
    QVariantMap details = QVAccountFiles::readDictionary(path);
    details.insert(key, value);
    QVAccountFiles::writeDictionary(path, details);
}

void QVMainController::setUpQuotaAtSignIn(const QVariantMap &details)
{
    const QString account = User::sharedUser()->UserName();
    // The sign-in's sizes (bytes) are kept in MB; an answer without a used size keeps the stored one.
    const auto mb = [&](const char *key) {
        return QString::asprintf("%lf", details.value(QLatin1String(key)).toDouble() * kMB);
    };
    const QVariantMap quota{{QVQuotaStore::kTotalKey, mb("QuarvelQuota")},
                            {QVQuotaStore::kUsedKey, mb("QuarvelQuotaUsed")}};
    if (details.contains(QStringLiteral("QuarvelQuotaUsed")))
        QVQuotaStore::updateQuotaDetails(account, quota);
    else
        QVQuotaStore::updateQuotaDetailsForRsync(account, quota);

    stopRsyncQuotaTimer();
    mRsyncQuotaCaller.reset();
    const bool keepAlertState = mQuotaLine && !mQuotaLine->shouldDisplayQuotaMessageOnce();
    mQuotaLine = std::make_unique<QVQuotaLine>(mTabView, account);
    if (keepAlertState)
        mQuotaLine->setShouldDisplayQuotaMessageOnce(false);
    mQuotaLine->setRecalculationSender([this] {
        callRsyncQuotaCalcultaion();
        // The engine rebuilds the listing the recalculation asked for: with both marks cleared
        // its next refresh does not keep the listing it has.
        setLDBDetail(false, kShouldList);
        setLDBDetail(false, kListingDone);
        notifyDaemonWithOpCode(QStringLiteral("quta"), std::nullopt);
    });
    mQuotaLine->setListingStateReader([this] {
        QVQuotaLine::ListingState state;
        state.shouldPerformListing = PlistValue::boolValue(ldbDetailForKey(kShouldList));
        state.listingDone = PlistValue::boolValue(ldbDetailForKey(kListingDone));
        state.operationInProgress = PlistValue::boolValue(ldbDetailForKey(kListingRunning));
        return state;
    });
    if (User::sharedUser()->isVornUser()) {
        calQuota(QStringLiteral(""));
        return;
    }
    mQuotaLine->loadQuotaDetails(false);
    updateRsyncQuotaTimer = new QTimer(this);
    updateRsyncQuotaTimer->setInterval(kRsyncQuotaRefreshMsec);
    connect(updateRsyncQuotaTimer, &QTimer::timeout, this, [this] {
        if (mQuotaLine)
            mQuotaLine->reloadQuotaDetails();
    });
    updateRsyncQuotaTimer->start();
}

void QVMainController::answerToSidebar(QVQuotaQuery::Options &options)
{
    options.answered = [this](const QVariantMap &output) {
        // The account's stored figures follow the answer: the monitor shows them, and would keep
        // the sign-in's figure however much was backed up since.
        const double total = output.value(QStringLiteral("totalquota")).toDouble();
        const double used = std::max(0.0, output.value(QStringLiteral("usedquota")).toDouble());
        if (total > 0)
            QVQuotaStore::updateQuotaDetails(accountName(), {{QVQuotaStore::kTotalKey, total / 1048576.0},
                                                             {QVQuotaStore::kUsedKey, used / 1048576.0}});
        else
            QVQuotaStore::updateUsedWithoutTotal(accountName(), used / 1048576.0);
        if (mTabView)
            mTabView->VornQuotaCalculationDidFinishSuccessfully(output);
    };
    options.failed = [this](const QString &message) {
        trace(QStringLiteral("Quota query failed: %1").arg(message.isNull() ? QStringLiteral("(no reason)") : message));
    };
}

void QVMainController::calQuota(const QString &commandType)
{
    const bool privateCloud = ZPUtility::isPrivateCloud();
    // The figures of an earlier answer do not stand for this one.
    if (mTabView) {
        mTabView->setMVornUsedQuota(0);
        if (!privateCloud)
            mTabView->setMVornTotalQuota(0);
    }
    if (!privateCloud) {
        VornQuotaCall(commandType);
        return;
    }
    QVQuotaQuery::Options options;
    options.privateCloud = true;
    answerToSidebar(options);
    // A newer query replaces one still running.
    mQuotaQuery = std::make_unique<QVQuotaQuery>(std::move(options));
    mQuotaQuery->start();
}

void QVMainController::VornQuotaCall(const QString &commandType)
{
    QVQuotaQuery::Options options;
    options.commandType = commandType;
    options.executorPath = ZPLocalizedString(QStringLiteral("ExecuterPathVorn"));
    options.proxySettingsPath = QVAccountFiles::catalogue(QVAccountFiles::ProxySetting);
    answerToSidebar(options);
    // A newer query replaces one still running.
    mQuotaQuery = std::make_unique<QVQuotaQuery>(std::move(options));
    mQuotaQuery->start();
}

void QVMainController::CGIQUotaCall()
{
    if (mCGIQuotaQuery && mCGIQuotaQuery->isRunning())
        return;
    QVQuotaQuery::Options options;
    options.userDetails = true;
    answerToSidebar(options);
    mCGIQuotaQuery = std::make_unique<QVQuotaQuery>(std::move(options));
    mCGIQuotaQuery->start();
}

void QVMainController::stopcalQuotaTimer()
{
    if (mCalQuotaTimer) {
        mCalQuotaTimer->stop();
        mCalQuotaTimer->deleteLater();
    }
    mCalQuotaTimer = nullptr;
}

void QVMainController::stopRsyncQuotaTimer()
{
    if (updateRsyncQuotaTimer) {
        updateRsyncQuotaTimer->stop();
        updateRsyncQuotaTimer->deleteLater();
    }
    updateRsyncQuotaTimer = nullptr;
}

QUrl QVMainController::rsyncQuotaURL()
{
    QString host = User::sharedUser()->WebServerIP();
    host.replace(QStringLiteral("web"), QStringLiteral("app"));
    return QUrl(QStringLiteral("https://%1/cgi-bin/recalculate_mac.cgi").arg(host));
}

void QVMainController::callRsyncQuotaCalcultaion()
{
    const User *user = User::sharedUser();
    const auto escaped = [](const QString &value) {
        return stringByAddingRFC3875PercentEscapesUsingEncodingForKey(value);
    };
    const QUrl url = rsyncQuotaURL();
    mRsyncQuotaCaller = std::make_unique<QVFormRequest>(
        url, url,
        QStringLiteral("USER=%1&PASSWD=%2").arg(escaped(user->UserName()), escaped(user->Password())),
        kRecalculationTimeout);
    mRsyncQuotaCaller->start(
        [this](const QByteArray &body) {
            if (mTabView)
                mTabView->mQuotaLable->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (mQuotaLine)
                mQuotaLine->recalculationReplied(QString::fromUtf8(body));
            mRsyncQuotaCaller.reset();
        },
        [this](const QString &error) {
            trace(QStringLiteral("Quota recalculation failed, asked again in an hour: %1").arg(error));
            if (mQuotaLine)
                mQuotaLine->recalculationFailed();
        });
}

void QVMainController::updateQuotaUIWithInfo(const QVariantMap &quota)
{
    if (!mTabView)
        return;
    mTabView->mQuotaLable->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const QVariantMap shown =
        quota.isEmpty() ? QVQuotaStore::getQuotaDetails(User::sharedUser()->UserName()) : quota;
    const double total = shown.value(QVQuotaStore::kTotalKey).toDouble() * 1048576.0;
    const double used = shown.value(QVQuotaStore::kUsedKey).toDouble() * 1048576.0;
    if (total == 0)
        return;
    mTabView->VornQuotaCalculationDidFinishSuccessfully(
        {{QStringLiteral("totalquota"), QString::asprintf("%lf", total)},
         {QStringLiteral("usedquota"), QString::asprintf("%lf", used)}});
}

void QVMainController::updateQuotaAfterBackupUsingLDB()
{
    // Called on the listing manager's thread: the database is read here, the line is updated on
    // the main thread by the quota line itself.
    QVQuotaLine *line = mQuotaLine.get();
    if (!line)
        return;
    const QString account = User::sharedUser()->UserName();
    const QString subPath = ldbDetailForKey(QStringLiteral("Subaccount Path")).toString();
    const QString folder = QVAccountFiles::catalogue(QVAccountFiles::LDBFolder);
    QString error;
    const double bytes = QVDatabaseWrapper().usedQuotaForUser(account, folder + QLatin1Char('/'), account,
                                                              subPath, false, &error);
    if (!error.isEmpty())
        trace(QStringLiteral("Used quota from the listing could not be read: %1").arg(error));
    line->updateQuotaAfterBackup(quint64(std::max(0.0, bytes)));
}

bool QVMainController::isPeronalUser() const
{
    return QVQuotaLine::isPersonalPlan(planText(QStringLiteral("PlanFilePath")));
}

bool QVMainController::isBusinessUser() const
{
    return QVQuotaLine::isBusinessPlan(planText(QStringLiteral("PlanFilePath")),
                                       planText(QStringLiteral("AccountTypeFilePath")));
}

void QVMainController::displayQuotaExceedMessage()
{
    if (ZPUtility::isThinClient()) {
        // The monitor shows it for a thin-client installation.
        const auto notice = [] {
            QVSessionSignal::send(ZPLocalizedString(QStringLiteral("QuotaExceededForUser")));
        };
        if (mOptions.later)
            mOptions.later(kThinClientNoticeMsec, notice);
        else
            QTimer::singleShot(kThinClientNoticeMsec, this, notice);
        return;
    }
    if (!mQuotaLine)
        return;
    if (mQuotaLine->displayQuotaExceedMessage(alertPresenter(), planText(QStringLiteral("PlanFilePath")),
                                              planText(QStringLiteral("AccountTypeFilePath"))))
        upgrade();
}

void QVMainController::setshouldDisplayQuotaMessageOnce(bool value)
{
    if (mQuotaLine)
        mQuotaLine->setShouldDisplayQuotaMessageOnce(value);
}

QUrl QVMainController::upgradePage(const QString &token, bool isVorn)
{
    QUrl url(ZPLocalizedString(QStringLiteral("WebSiteURL")));
    url.setPath(isVorn ? QStringLiteral("/quarvel/desktop/Auto") : QStringLiteral("/qmanager/desktop/Auto"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
    url.setQuery(query);
    return url;
}

void QVMainController::upgrade()
{
    // The user pressed a button: a page that cannot be opened is said so, not only traced.
    const auto failed = [this] {
        AlertPaneWindowController alert(alertPresenter(), tr("OK"));
        alert.displayMessage(tr("The upgrade page could not be opened. Check the network connection and try again."),
                             ZPLocalizedString(QStringLiteral("ApplicationFullName")), true);
    };
    if (!DomainResponseHandler::isValidResponse()) {
        trace(QStringLiteral("Proxy Failure:Failed to get token for upgrade"));
        failed();
        return;
    }
    const User *user = User::sharedUser();
    const auto escaped = [](const QString &value) {
        return stringByAddingRFC3875PercentEscapesUsingEncodingForKey(value);
    };
    QUrl url(ZPLocalizedString(QStringLiteral("AccountWebServerURL")));
    url.setPath(QStringLiteral("/quarvel/desktop/getToken"));
    getAccessTokenConnection =
        std::make_unique<QVFormRequest>(url, url,
                                        QStringLiteral("uid=%1&pwd=%2&op_type=upgrade")
                                            .arg(escaped(user->UserName()), escaped(user->Password())));
    getAccessTokenConnection->start(
        [this, failed](const QByteArray &body) {
            const QStringList parts = QString::fromUtf8(body).split(QLatin1Char(':'));
            if (parts.size() >= 2 && parts.first() == QLatin1String("SUCCESS")) {
                const QString token =
                    QString(parts.at(1)).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
                openURL(upgradePage(token, User::sharedUser()->isVornUser()));
            } else {
                trace(QStringLiteral("No token for the upgrade page: %1").arg(QString::fromUtf8(body.left(200))));
                failed();
            }
            getAccessTokenConnection.reset();
        },
        [this, failed](const QString &error) {
            trace(QStringLiteral("Sync Quota call Error : %1").arg(error));
            failed();
            getAccessTokenConnection.reset();
        });
}
