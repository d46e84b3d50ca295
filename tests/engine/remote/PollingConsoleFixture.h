#pragma once

// A console session of the polling flow against the stand-in service's polling paths (served on
// its own HTTPS port), with an engine that records the operations the console starts.
#include "tests/engine/remote/ConsoleFixture.h"
#include "common/account/ZPUtility.h"
#include "engine/remote/ConsolePollingFlow.h"
#include "engine/remote/ConsoleSession.h"
#include "engine/remote/RemoteChannelsControl.h"
#include "engine/remote/RemoteEngineServices.h"
#include "common/utility/urlEncode.h"
#include "tests/support/RemoteChannelsControlTestAccess.h"
#include "tests/support/ConsolePollingFlowTestAccess.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

class PollingEngine : public RemoteEngineServices {
public:
    void receivedCoreOperationMessageWithDetails(const QVariantMap &details) override
    {
        std::lock_guard lock(mLock);
        mOperations.append(details);
    }
    void sendToProfile(const QVariantMap &message, int, const QString &, const QString &, bool) override
    {
        std::lock_guard lock(mLock);
        mSent.append(message);
    }
    bool isNetworkReachable() const override { return true; }
    QList<QVariantMap> operations() const
    {
        std::lock_guard lock(mLock);
        return mOperations;
    }

    // The messages sent to the profile's monitor.
    QList<QVariantMap> sent() const
    {
        std::lock_guard lock(mLock);
        return mSent;
    }

private:
    mutable std::mutex mLock;
    QList<QVariantMap> mOperations;
    QList<QVariantMap> mSent;
};

class PollingConsoleFixture : public SignedInConsoleFixture {
protected:
    void SetUp() override
    {
        SignedInConsoleFixture::SetUp();
        // The account's sign-in details do not ask for the web socket: the polling flow.
        const QString details = QDir::cleanPath(homes.path() + QStringLiteral("/details/") + home + QStringLiteral("/LoginDetails.plist"));
        ASSERT_TRUE(PropertyList::write(details, QVariantMap{{QStringLiteral("remote_manage_websock_server"), QStringLiteral("no")}}));
        polling = service.storeDir() + QStringLiteral("/console/polling");
        ASSERT_TRUE(QDir().mkpath(polling));
        engine = std::make_shared<PollingEngine>();
        RemoteEngineServices::install(engine);
        ConsolePollingFlowTestAccess::setPauseScale(0.02);
    }
    void TearDown() override
    {
        SignedInConsoleFixture::TearDown();
        RemoteChannelsControlTestAccess::stopAll();
        UserDS::userDsObject()->removeAllUsersForPropagation();
        // The parents' sub-account lists go with their channels: a later test starts afresh.
        for (const QString &parent : UserDS::userDsObject()->adminUsers().keys())
            UserDS::userDsObject()->removeAdminUser(parent);
        ConsolePollingFlowTestAccess::setPauseScale(1.0);
        RemoteEngineServices::install(nullptr);
    }
    QVariantMap extraOverrides() const override
    {
        QVariantMap overrides = SignedInConsoleFixture::extraOverrides();
        // The polling paths are served by the service's own HTTPS port.
        overrides.insert(QStringLiteral("RemoteManagePort"), QString::number(service.port()));
        return overrides;
    }

    void leave(const QString &channel, const QJsonObject &reply)
    {
        QFile file(polling + QLatin1Char('/') + channel + QStringLiteral(".json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(reply).toJson());
    }
    QList<QVariantMap> requests(const QString &path, const QString &cname) const
    {
        QList<QVariantMap> found;
        for (const QVariantMap &entry : console->journal(QStringLiteral("polling.jsonl")))
            if (entry.value(QStringLiteral("path")).toString() == path && entry.value(QStringLiteral("cname")).toString() == cname)
                found.append(entry);
        return found;
    }
    QJsonObject browsers(qint64 time) const
    {
        const QJsonObject entry{{QStringLiteral("bid"), QStringLiteral("page1")},
                                {QStringLiteral("time"), time},
                                {QStringLiteral("stage"), ZPUtility::machineIDForRemoteMange() + profile}};
        return {{QStringLiteral("type"), QStringLiteral("data")},
                {QStringLiteral("content"), QJsonObject{{QStringLiteral("browser"), QJsonArray{entry}}}}};
    }

    std::shared_ptr<ConsoleSession> startSession(qint64 now)
    {
        auto session = ConsoleSession::create();
        UserDS::userDsObject()->addConnChannel(session, profile);
        session->setParams({{QStringLiteral("userName"), QLatin1String(kUser)},
                            {QStringLiteral("profileName"), profile},
                            {QStringLiteral("remote_manage_server_https"), QStringLiteral("127.0.0.1")},
                            {QStringLiteral("passwd"), encryptedString(QLatin1String(kPassword))},
                            {QStringLiteral("RemoteServerTime"), urlEncode::encryptServerTime(now)}});
        return session;
    }
    // The decoded contents pushed to a channel, in order.
    QStringList pushedTo(const QString &cname) const
    {
        QStringList texts;
        for (const QVariantMap &entry : requests(QStringLiteral("/push"), cname))
            texts.append(urlEncode::decodePerRequirement(entry.value(QStringLiteral("content")).toString()));
        return texts;
    }

    QString polling;
    std::shared_ptr<PollingEngine> engine;
};

