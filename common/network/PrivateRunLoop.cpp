#include "common/network/PrivateRunLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

namespace {

void runLoop(const PrivateRunLoop::Work &work)
{
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    // Queued, so a finish that comes before the loop runs still ends it.
    const PrivateRunLoop::Finish finish = [guard]() {
        if (guard)
            QMetaObject::invokeMethod(guard.data(), &QEventLoop::quit, Qt::QueuedConnection);
    };
    PrivateRunLoop::KeepAlive keep = work(finish);
    loop.exec();
    keep.reset();
}

} // namespace

std::unique_ptr<QThread> PrivateRunLoop::start(Work work)
{
    std::unique_ptr<QThread> thread(QThread::create([work = std::move(work)]() { runLoop(work); }));
    thread->start();
    return thread;
}

void PrivateRunLoop::detach(Work work)
{
    QThread *thread = QThread::create([work = std::move(work)]() { runLoop(work); });
    if (QCoreApplication *app = QCoreApplication::instance()) {
        // Released by the application's loop once it has ended.
        thread->moveToThread(app->thread());
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    } else {
        QObject::connect(thread, &QThread::finished, thread, [thread]() { thread->deleteLater(); });
    }
    thread->start();
}
