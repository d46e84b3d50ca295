#include "app/restore/OffThreadCall.h"

#include <QThread>

OffThreadCall::OffThreadCall(QObject *parent) : QObject(parent) {}

OffThreadCall::~OffThreadCall()
{
    if (mThread)
        mThread->wait();
}

bool OffThreadCall::run(std::function<QVariant()> work, std::function<void(const QVariant &)> done)
{
    if (mThread)
        return false;
    mThread.reset(QThread::create([this, work = std::move(work), done = std::move(done)] {
        const QVariant result = work();
        QMetaObject::invokeMethod(
            this,
            [this, done, result] {
                if (mThread) {
                    mThread->wait();
                    mThread.reset();
                }
                done(result);
                emit finished();
            },
            Qt::QueuedConnection);
    }));
    mThread->start();
    return true;
}
