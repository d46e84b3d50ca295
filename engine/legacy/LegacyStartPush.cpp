#include "legacy/LegacyStartPush.h"

#include "account/ZPUtility.h"
#include "foundation/ConnectedChannels.h"
#include "foundation/UserDS.h"
#include "utility/urlEncode.h"

namespace LegacyStartPush {

namespace {

std::optional<QuarvelOperationLogsController::DashboardPost> statusPost(const ConnectedChannels *channel,
                                                                        const QString &account,
                                                                        const QString &profile, bool inProgress,
                                                                        int status, const QDateTime &now)
{
    if (!channel || channel->serverTime().isEmpty() || channel->serverIP().isEmpty())
        return std::nullopt;
    const QString content = QStringLiteral("<item inprogress=\"%1\" status=\"%2\" time=\"%3\"/>")
                                .arg(inProgress ? 1 : 0)
                                .arg(status)
                                .arg(QString::number(double(now.toMSecsSinceEpoch()) / 1000.0, 'f', 6));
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

void send(const QString &account, const QString &profile)
{
    const auto channel = UserDS::userDsObject()->connChannelForProfile(profile);
    post(request(channel.get(), account, profile, QDateTime::currentDateTimeUtc()));
}

} // namespace LegacyStartPush
