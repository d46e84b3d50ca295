#pragma once

#include <QObject>
#include <QVariant>

#include <functional>
#include <memory>

class QThread;

// One blocking call at a time on a thread of its own, its result handed back on the owner's
// thread. The destructor waits for a call still running, so `done` never outlives its owner.
class OffThreadCall : public QObject {
    Q_OBJECT
public:
    explicit OffThreadCall(QObject *parent = nullptr);
    ~OffThreadCall() override;

    bool isRunning() const { return mThread != nullptr; }
    // False (and nothing run) while another call runs.
    bool run(std::function<QVariant()> work, std::function<void(const QVariant &)> done);

signals:
    void finished();

private:
    std::unique_ptr<QThread> mThread;
};
