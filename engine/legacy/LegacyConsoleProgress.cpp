#include "engine/legacy/LegacyConsoleProgress.h"

#include "engine/foundation/ConnectedChannels.h"
#include "engine/foundation/UserDS.h"
#include "engine/legacy/LegacyConsoleItems.h"
#include "engine/operations/ProgressChannel.h"

#include <QTimer>

#include <algorithm>

LegacyConsoleProgress::LegacyConsoleProgress(Settings settings) : mSettings(std::move(settings)) {}

LegacyConsoleProgress::~LegacyConsoleProgress() = default;

QString LegacyConsoleProgress::operation() const
{
    return mSettings.restore ? QStringLiteral("Restore") : QStringLiteral("Backup");
}

QString LegacyConsoleProgress::progressType() const
{
    return mSettings.restore ? QStringLiteral("3") : QStringLiteral("1");
}

std::shared_ptr<ConnectedChannels> LegacyConsoleProgress::session() const
{
    if (mSettings.session)
        return mSettings.session(mSettings.profile);
    return UserDS::userDsObject()->connChannelForProfile(mSettings.profile);
}

void LegacyConsoleProgress::startPreparing()
{
    if (mTimer)
        return;
    mTimer = std::make_unique<QTimer>();
    mTimer->setInterval(mSettings.interval);
    QObject::connect(mTimer.get(), &QTimer::timeout, [this] { interactivePreparingList(); });
    mTimer->start();
}

bool LegacyConsoleProgress::isPreparing() const
{
    return mTimer && mTimer->isActive();
}

void LegacyConsoleProgress::stopTimer()
{
    if (mTimer)
        mTimer->stop();
}

void LegacyConsoleProgress::interactivePreparingList()
{
    if (!mSettings.restore && mSettings.walkEnded && mSettings.walkEnded()) {
        stopTimer();
        return;
    }
    const auto channels = session();
    if (!channels)
        return;
    LegacyConsoleItems::queueOnEveryChannel(
        *channels, LegacyConsoleItems::preparingItem(operation(), mSettings.user, progressType()), false);
}

void LegacyConsoleProgress::queueItem(const QString &item)
{
    if (!mRemoteBackupStop)
        return;
    const auto channels = session();
    if (!channels)
        return;
    // The first transfer item ends the preparing items on every channel.
    const bool preparing = isPreparing();
    if (preparing)
        stopTimer();
    LegacyConsoleItems::queueOnEveryChannel(*channels, item, preparing);
}

void LegacyConsoleProgress::walkEnded()
{
    const auto channels = isPreparing() ? session() : nullptr;
    if (!channels)
        return;
    // The timer ends at the first channel, which is the one whose preparing items go.
    const auto channelList = channels->progressChannels();
    const auto first =
        std::find_if(channelList.cbegin(), channelList.cend(), [](const auto &c) { return bool(c); });
    if (first == channelList.cend())
        return;
    stopTimer();
    (*first)->requestQueue().removeAllObjects();
}

void LegacyConsoleProgress::pause()
{
    const auto channels = session();
    if (!channels)
        return;
    for (const auto &progress : channels->progressChannels()) {
        if (!progress)
            continue;
        progress->requestQueue().removeAllObjects();
        stopTimer();
    }
}

void LegacyConsoleProgress::stop()
{
    // Stopped with or without a session: a restore's timer has no end test of its own.
    stopTimer();
    const auto channels = session();
    if (!channels)
        return;
    const QString item = LegacyConsoleItems::stopItem(operation(), mSettings.user, progressType());
    for (const auto &progress : channels->progressChannels()) {
        if (!progress)
            continue;
        progress->requestQueue().removeAllObjects();
        progress->requestQueue().enqueueObject(item);
        mRemoteBackupStop = false;
    }
}
