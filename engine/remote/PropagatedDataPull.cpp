#include "engine/remote/PropagatedDataPull.h"

#include "common/account/ZPUtility.h"
#include "engine/remote/ConsoleParentPolicy.h"
#include "engine/remote/ConsolePropagatedItems.h"
#include "engine/remote/ConsoleWebsockPropagation.h"
#include "engine/remote/PollReply.h"
#include "engine/remote/RemoteConnectionFormat.h"
#include "engine/remote/RemoteTrace.h"
#include "engine/remote/SettingsStoreTransport.h"
#include "common/utility/urlEncode.h"

void PropagatedDataPull::pullPropagationDataForUser(const QString &account, const QString &server,
                                                    const QString &token, const QString &profile,
                                                    const PollingChannel::Poster &poster)
{
    if (token.isEmpty())
        return;
    const QString again = urlEncode::encryptServerTime(urlEncode::decrtyptServerTime(token).toLongLong());
    if (again.isEmpty() || server.isEmpty())
        return;
    const QString body = QStringLiteral("?cname=%1&seq=1&ps=1&st=%2")
                             .arg(PollingChannel::escaped(ZPUtility::modifyZephaneUserName(account) + QStringLiteral("_prop_serv")), again);
    URLError error;
    if (const auto data = PollReply::fileData(poster(PollingChannel::url(server, RemoteConnectionFormat::serverPort(), QStringLiteral("sub")), body, &error)))
        ConsolePropagatedItems(account, false).applyTotal(*data, profile);
}

void PropagatedDataPull::forParent(const QString &account, const QString &server, const QString &token,
                                   const QString &profile, const QString &port, const QString &parent,
                                   const PollingChannel::Poster &poster)
{
    if (token.isEmpty() || server.isEmpty())
        return;
    const QString body = QStringLiteral("?cname=%1&seq=1&st=%2&ps=1")
                             .arg(PollingChannel::escaped(parent + QStringLiteral("_master_prop_serv_grp")), token);
    URLError error;
    if (const auto data = PollReply::fileData(poster(PollingChannel::url(server, port, QStringLiteral("sub")), body, &error)))
        ConsoleParentPolicy(parent).applyDocument(*data, account, profile);
}

void PropagatedDataPull::fromStore(const QString &account, const QString &parent, const QString &server,
                                   const QString &token, const QString &profile, bool isSubAccount)
{
    remoteTrace(QStringLiteral("Pull propagation data from DB  User:%1  : Profile  %2").arg(account, profile));
    const QString owner = ZPUtility::modifyZephaneUserName(parent.isEmpty() ? account : parent);
    const QVariantMap content{{QStringLiteral("cname"), ZPUtility::modifyZephaneUserName(account)},
                              {QStringLiteral("aname"), owner},
                              {QStringLiteral("pname"), owner},
                              {QStringLiteral("mid"), owner},
                              {QStringLiteral("operation"), QStringLiteral("custom")}};
    const QString url = RemoteConnectionFormat::storeSocketUrl(server, RemoteConnectionFormat::serverPort(), account, parent, true);
    const auto reply = SettingsStoreTransport::readFromDB(url, content, QStringLiteral("all"), token, 0);
    if (!reply) {
        remoteTrace(QStringLiteral("data read is nil for pull propagation data from DB  User:%1  : Profile  %2").arg(account, profile));
        return;
    }
    const QVariantList rows = reply->value(QStringLiteral("content")).toList();
    if (!rows.isEmpty() && rows.first().toMap().contains(QStringLiteral("output"))) {
        remoteTrace(
            QStringLiteral(
                "db record not found for pull propagation data from DB  User:%1  : Profile  %2 output %3")
                .arg(account, profile, rows.first().toMap().value(QStringLiteral("output")).toString()));
        return;
    }
    ConsoleWebsockPropagation(profile, account).apply(*reply, isSubAccount);
}
