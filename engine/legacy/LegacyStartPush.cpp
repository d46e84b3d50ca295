#include "engine/legacy/LegacyStartPush.h"

#include "common/account/ZPUtility.h"
#include "engine/foundation/ConnectedChannels.h"
#include "engine/foundation/UserDS.h"
#include "common/utility/urlEncode.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QFile>
#include <QUrl>

namespace LegacyStartPush {

namespace {

std::optional<QuarvelOperationLogsController::DashboardPost> statusPost(const ConnectedChannels *channel,
                                                                        const QString &account,
                                                                        const QString &profile, bool inProgress,
                                                                        int status, const QDateTime &now,
                                                                        bool serverTime = false,
                                                                        bool needsServerTime = true)
{
    if (!channel || (needsServerTime && channel->serverTime().isEmpty()) || channel->serverIP().isEmpty())
        return std::nullopt;
    const QString time = serverTime ? urlEncode::decrtyptServerTime(channel->serverTime())
                                    : QString::number(double(now.toMSecsSinceEpoch()) / 1000.0, 'f', 6);
    const QString content = QStringLiteral("<item inprogress=\"%1\" status=\"%2\" time=\"%3\"/>")
                                .arg(inProgress ? 1 : 0)
                                .arg(status)
                                .arg(time);
    const QString name = QStringLiteral("%1%2%3_bkpstatus")
                             .arg(ZPUtility::modifyZephaneUserName(account), channel->macID(), profile);
    QuarvelOperationLogsController::DashboardPost post;
    // The console server's push address, never in the clear.
    post.url = QStringLiteral("https://%1:443/push").arg(channel->serverIP());
    post.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    post.body = QStringLiteral("?cname=%1&content=%2&con=1&st=%3&ps=1")
                    .arg(urlEncode::encodePerRequirement(name), urlEncode::encodePerRequirement(content),
                         channel->serverTime())
                    .toUtf8();
    return post;
}

void post(const std::optional<QuarvelOperationLogsController::DashboardPost> &request)
{
    if (request)
        QuarvelOperationLogsController::postToDashboard(*request, {});
}

} // namespace

std::optional<QuarvelOperationLogsController::DashboardPost> request(const ConnectedChannels *channel,
                                                                     const QString &account, const QString &profile,
                                                                     const QDateTime &now)
{
    return statusPost(channel, account, profile, true, 0, now);
}

std::optional<QuarvelOperationLogsController::DashboardPost> stopRequest(const ConnectedChannels *channel,
                                                                         const QString &account,
                                                                         const QString &profile, int status,
                                                                         const QDateTime &now)
{
    return statusPost(channel, account, profile, false, status, now);
}

void sendStop(const QString &account, const QString &profile, int status)
{
    const auto channel = UserDS::userDsObject()->connChannelForProfile(profile);
    post(stopRequest(channel.get(), account, profile, status, QDateTime::currentDateTimeUtc()));
}

std::optional<QuarvelOperationLogsController::DashboardPost> overQuotaRequest(const ConnectedChannels *channel,
                                                                              const QString &account,
                                                                              const QString &profile,
                                                                              const QDateTime &now)
{
    return statusPost(channel, account, profile, false, 1, now, false, false);
}

void sendOverQuota(const QString &account, const QString &profile)
{
    const auto channel = UserDS::userDsObject()->connChannelForProfile(profile);
    post(overQuotaRequest(channel.get(), account, profile, QDateTime::currentDateTimeUtc()));
}

std::optional<QuarvelOperationLogsController::DashboardPost> finalRequest(const ConnectedChannels *channel,
                                                                          const QString &account,
                                                                          const QString &profile, int status)
{
    return statusPost(channel, account, profile, false, status, {}, true);
}

QString content(const QuarvelOperationLogsController::DashboardPost &post)
{
    const QString body = QString::fromUtf8(post.body);
    const qsizetype from = body.indexOf(QLatin1String("&content="));
    if (from < 0)
        return {};
    const qsizetype to = body.indexOf(QLatin1Char('&'), from + 1);
    return urlEncode::decodePerRequirement(body.mid(from + 9, to < 0 ? -1 : to - from - 9));
}

void sendFinal(const QString &account, const QString &profile, int status)
{
    const auto channel = UserDS::userDsObject()->connChannelForProfile(profile);
    const auto request = finalRequest(channel.get(), account, profile, status);
    if (!request)
        return;
    const QString statusFile = StandardPath::standardize(
        ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("LastBackupStatus")), {account}));
    QFile::remove(statusFile);
    const QString item = content(*request);
    QuarvelOperationLogsController::postToDashboard(*request, [statusFile, item, profile](bool ok, const QByteArray &reply) {
        if (ok && !reply.isEmpty())
            return;
        // The console session posts it again once the network is back.
        QuarvelOperationFileAccess::replaceFile(statusFile, item.toUtf8(), profile);
        ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
            QStringLiteral("Could not update Interactive backupset status error"), false);
    });
}

void send(const QString &account, const QString &profile)
{
    const auto channel = UserDS::userDsObject()->connChannelForProfile(profile);
    post(request(channel.get(), account, profile, QDateTime::currentDateTimeUtc()));
}

} // namespace LegacyStartPush
