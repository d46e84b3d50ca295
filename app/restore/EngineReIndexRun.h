#pragma once

#include "app/restore/RestoreHost.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

class QVEngineLink;

// A re-index of the local restore device run by the engine: the request goes over the engine
// link as "LocalReIndexDatabase" and the engine's frames of that name come back as the view's
// start, finish and failure calls. The engine takes the device from the profile's own settings;
// the request names only the profile, the account and a dedup account's device. A dropped link
// ends the run as failed, since its end can no longer arrive.
class EngineReIndexRun : public QObject {
public:
    using Send = std::function<bool(const QVariantMap &message)>;

    EngineReIndexRun(QVEngineLink *link, Send send);
    ~EngineReIndexRun() override;

    // False (and no call) when the request could not be sent or a run is under way.
    bool start(const QString &profile, const QString &account, const QString &deviceId,
               RestoreHost::ReIndexCalls calls);
    // Asks the engine to stop the run; its failure frame ends it.
    void stop();
    bool isRunning() const { return mRunning; }

    // The engine's frames (the link's message list: type, data, ...).
    void received(const QVariantList &message);
    void linkDropped();

private:
    void finish();

    Send mSend;
    QMetaObject::Connection mMessages;
    QMetaObject::Connection mDrops;
    RestoreHost::ReIndexCalls mCalls;
    QString mProfile;
    QString mAccount;
    bool mRunning = false;
};
