#include "legacy/LegacyStartPush.h"

#include "account/ZPUtility.h"
#include "foundation/ConnectedChannels.h"
#include "foundation/UserDS.h"
#include "utility/urlEncode.h"

namespace LegacyStartPush {

std::optional<QuarvelOperationLogsController::DashboardPost> request(const ConnectedChannels *channel,
                                                                     const QString &account, const QString &profile,
                                                                     const QDateTime &now)
{
    if (!channel || channel->serverTime().isEmpty() || channel->serverIP().isEmpty())
        return std::nullopt;
    const QString content = QStringLiteral("<item inprogress=\"1\" status=\"0\" time=\"%1\"/>")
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

void send(const QString &account, const QString &profile)
{
    const auto channel = UserDS::userDsObject()->connChannelForProfile(profile);
    if (const auto post = request(channel.get(), account, profile, QDateTime::currentDateTimeUtc()))
        QuarvelOperationLogsController::postToDashboard(*post, {});
}

} // namespace LegacyStartPush
