// Access to protected folders: the application's own check, the guide window's poll of the engine
// and the engine's answer.
#include "app/shell/QVMainController.h"

#include "common/platform/PlistValue.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTimer>

namespace {
constexpr int kFullDiskAccessTag = 11;
constexpr qint64 kPollLimitMs = 300 * 1000;
} // namespace

bool QVMainController::isQuarvelFullDiskAccess() const
{
    return mOptions.hasFullDiskAccess ? mOptions.hasFullDiskAccess() : true;
}

void QVMainController::startFullDiskAccessLimit()
{
    mMaxLimitForFDATimer = mOptions.clock ? mOptions.clock() : QDateTime::currentMSecsSinceEpoch();
}

void QVMainController::checkFullDiskAccessAtSignIn()
{
    if (mViews.backup)
        mViews.backup->setForcefullyClosedFDAWindow(false);
    startFullDiskAccessLimit();
    shouldCheckFullDiskAccess();
}

void QVMainController::shouldCheckFullDiskAccess()
{
    if (!mOptions.fullDiskAccessGate)
        return;
    if (!isQuarvelFullDiskAccess()) {
        if (mViews.backup)
            mViews.backup->presentFullDiskAccessWindow();
    } else {
        sendFullDiskAccess();
    }
}

void QVMainController::startFullDiskTimer(int seconds)
{
    stopFullDiskTimer();
    mFullDiskAccessTimer = new QTimer(this);
    mFullDiskAccessTimer->setInterval(seconds * 1000);
    connect(mFullDiskAccessTimer, &QTimer::timeout, this, &QVMainController::sendFullDiskAccess);
    mFullDiskAccessTimer->start();
}

void QVMainController::stopFullDiskTimer()
{
    if (mFullDiskAccessTimer) {
        mFullDiskAccessTimer->stop();
        mFullDiskAccessTimer->deleteLater();
        mFullDiskAccessTimer = nullptr;
    }
    trace(QStringLiteral("---Stoped FullDiskAccess Timer---"));
}

void QVMainController::sendFullDiskAccess()
{
    const qint64 now = mOptions.clock ? mOptions.clock() : QDateTime::currentMSecsSinceEpoch();
    if (mMaxLimitForFDATimer >= 0 && now - mMaxLimitForFDATimer > kPollLimitMs) {
        mMaxLimitForFDATimer = -1;
        stopFullDiskTimer();
        return;
    }
    trace(QStringLiteral("Sent FullDiskAccess message Drive to Daemon"));
    sendData({{QStringLiteral("type"), QStringLiteral("FullDiskAccess")},
              {QStringLiteral("data"), QVariantMap{{QStringLiteral("profileName"), mLoggedInProfileName},
                                                   {QStringLiteral("quarvelUserName"), accountName()}}}},
             kFullDiskAccessTag);
}

void QVMainController::showFDA()
{
    if (mViews.backup)
        mViews.backup->showFullDiskAccessOnRequest();
    if (mMainWindow) {
        mMainWindow->show();
        mMainWindow->raise();
        mMainWindow->activateWindow();
    }
}

void QVMainController::checkDaemonFullDiskAccess(const QVariantMap &data)
{
    const QVariant answer = data.value(QStringLiteral("IsDaemonFullDiskAccess"));
    trace(QStringLiteral("Daemon FullDiskAccess :: %1")
              .arg(QString::fromUtf8(QJsonDocument::fromVariant(data).toJson(QJsonDocument::Compact))));
    if (PlistValue::boolValue(answer)) {
        if (isQuarvelFullDiskAccess()) {
            mMaxLimitForFDATimer = -1;
            stopFullDiskTimer();
            if (mViews.backup)
                mViews.backup->closeFullDiskAccessWindow();
        }
        return;
    }
    if (mViews.backup)
        mViews.backup->presentFullDiskAccessWindow();
}
