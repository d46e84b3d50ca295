#include "app/restore/EngineReIndexRun.h"

#include "common/network/QVEngineLink.h"

namespace {
const QString kMessage = QStringLiteral("LocalReIndexDatabase");
} // namespace

EngineReIndexRun::EngineReIndexRun(QVEngineLink *link, Send send) : mSend(std::move(send))
{
    if (!link)
        return;
    mMessages = connect(link, &QVEngineLink::messageReceived, this, &EngineReIndexRun::received);
    mDrops = connect(link, &QVEngineLink::linkDropped, this, &EngineReIndexRun::linkDropped);
}

EngineReIndexRun::~EngineReIndexRun() = default;

bool EngineReIndexRun::start(const QString &profile, const QString &account, const QString &deviceId,
                             RestoreHost::ReIndexCalls calls)
{
    if (mRunning || !mSend || !mMessages)
        return false;
    QVariantMap data{{QStringLiteral("Profile"), profile}, {QStringLiteral("UserName"), account}};
    if (!deviceId.isEmpty())
        data.insert(QStringLiteral("DeviceId"), deviceId);
    mProfile = profile;
    mAccount = account;
    mCalls = std::move(calls);
    mRunning = true;
    if (!mSend({{QStringLiteral("type"), kMessage}, {QStringLiteral("data"), data}})) {
        mRunning = false;
        mCalls = {};
        return false;
    }
    return true;
}

void EngineReIndexRun::stop()
{
    if (mRunning && mSend)
        mSend({{QStringLiteral("type"), QStringLiteral("StopLocalReIndexDatabase")},
               {QStringLiteral("data"),
                QVariantMap{{QStringLiteral("Profile"), mProfile}, {QStringLiteral("UserName"), mAccount}}}});
}

void EngineReIndexRun::received(const QVariantList &message)
{
    if (!mRunning || message.value(0).toString() != kMessage)
        return;
    const QVariantMap data = message.value(1).toMap();
    if (data.value(QStringLiteral("UserName")).toString() != mAccount)
        return;
    const QString state = data.value(QStringLiteral("State")).toString();
    if (state == QLatin1String("Started")) {
        if (mCalls.didStart)
            mCalls.didStart();
    } else if (state == QLatin1String("Finished")) {
        const auto done = std::move(mCalls.didFinish);
        finish();
        if (done)
            done();
    } else if (state == QLatin1String("Failed")) {
        const auto failed = std::move(mCalls.didFail);
        finish();
        if (failed)
            failed(data.value(QStringLiteral("Error")).toString());
    }
}

void EngineReIndexRun::linkDropped()
{
    if (!mRunning)
        return;
    const auto failed = std::move(mCalls.didFail);
    finish();
    if (failed)
        failed(QStringLiteral("the engine link dropped"));
}

void EngineReIndexRun::finish()
{
    mRunning = false;
    mCalls = {};
}
