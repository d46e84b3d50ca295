// The console's commands through ChannelReadWriteOperation, as a web-socket message
// ({"bid", "channeltype", "content"} in JSON) or as the polling flow's item text, for a profile of
// this machine whose files lie in the fuzzer's world. The handlers call the account's servers at
// hosts the configuration and the messages name: the network is replaced by a recorder that answers
// each request with the input's canned reply, so nothing an input does can leave the machine.
// The engine's services and the session's socket only record what they are given.

#include "fuzz/support/FuzzWorld.h"
#include "tests/support/URLExchangeTestAccess.h"

#include "common/network/URLExchange.h"
#include "engine/remote/ChannelReadWriteOperation.h"
#include "engine/remote/ConsoleCommandTarget.h"
#include "engine/remote/RemoteEngineServices.h"
#include "common/utility/urlEncode.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <memory>

#include <pwd.h>
#include <unistd.h>

namespace {

QString profileOfThisProcess()
{
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("root");
}

class Session : public ConsoleCommandTarget {
public:
    QString userName() const override { return QStringLiteral("consoleuser"); }
    QString profileName() const override { return profile; }
    void sendStringThroughWebSocket(const QString &text) override
    {
        // What the dispatch sends is its own {"bid", "channeltype", "content"}, whatever came in.
        const QByteArray json = urlEncode::base64DecodeString(text).value_or(QByteArray());
        const QJsonObject sent = QJsonDocument::fromJson(json).object();
        if (!sent.value(QStringLiteral("channeltype")).isString() || !sent.contains(QStringLiteral("bid")))
            fuzzworld::violated("a reply without its channel type or bid", QString::fromUtf8(json.left(400)));
    }
    void enableRemoteManage(bool) override {}
    QString serverIP() const override { return QStringLiteral("console.example.test"); }
    QString serverPort() const override { return QStringLiteral("443"); }
    QString serverTime() const override { return QStringLiteral("TOKEN"); }
    QString macID() const override { return QStringLiteral("MID1"); }
    QString machineName() const override { return QStringLiteral("Desk"); }
    qint64 connectedBrowsersCount() const override { return browsers; }
    QSet<QString> groupNames() const override { return groups; }
    void setGroupNames(const QSet<QString> &names) override { groups = names; }
    QString password() const override { return QStringLiteral("secret"); }
    bool shouldFollowPollingFlow() const override { return polling; }

    QString profile = profileOfThisProcess();
    bool polling = false;
    qint64 browsers = 0;
    QSet<QString> groups;
};

class Engine : public RemoteEngineServices {
public:
    void receivedCoreOperationMessageWithDetails(const QVariantMap &) override {}
    void sendToProfile(const QVariantMap &, int, const QString &, const QString &, bool) override {}
    bool isNetworkReachable() const override { return true; }
};

// The reply every request of the current input gets; nothing makes the host unreachable.
QByteArray gCannedReply;
bool gUnreachable = false;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzworld::setUp(MainBundle::Application::Engine);
    QDir().mkpath(fuzzworld::root() + QStringLiteral("/homes/") + profileOfThisProcess());
    RemoteEngineServices::install(std::make_shared<Engine>());
    URLExchangeTestAccess::replaceNetwork([](const URLRequest &) -> std::optional<URLExchange::CannedAnswer> {
        if (gUnreachable)
            return std::nullopt;
        return URLExchange::CannedAnswer{200, gCannedReply};
    });
    return 0;
}

// Byte 0: bits 0-1 the entry (JSON message, item text, item request), bit 2 the polling flow,
// bit 3 a console page connected, bit 4 the network unreachable. Then the command, and after a
// NUL byte the reply the account's servers give to every call.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray rest = fuzzworld::bytes(data + 1, size - 1);
    const qsizetype split = rest.indexOf('\0');
    const QByteArray command = split < 0 ? rest : rest.left(split);
    gCannedReply = split < 0 ? QByteArrayLiteral("{}") : rest.mid(split + 1);
    gUnreachable = (data[0] & 0x10) != 0;

    Session session;
    session.polling = (data[0] & 0x04) != 0;
    session.browsers = (data[0] & 0x08) ? 1 : 0;
    ChannelReadWriteOperation dispatch(session);
    switch (data[0] & 0x03) {
    case 0:
    case 3:
        dispatch.handle(QJsonDocument::fromJson(command).object().toVariantMap());
        break;
    case 1:
        dispatch.parseData(QString::fromUtf8(command));
        break;
    case 2:
        dispatch.parseWebSockText(QString::fromUtf8(command));
        break;
    }
    return 0;
}
