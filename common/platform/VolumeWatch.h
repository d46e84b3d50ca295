#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <thread>

// Follows the volumes mounted below the volumes root (SystemLocations): a thread of its own waits
// for the kernel's change notice on the mount table ("MountInfoFilePath"; a plain file stands in
// for tests and is looked at once a second) and reports each volume that came or went, on the
// thread of the watch object.
class VolumeWatch : public QObject {
    Q_OBJECT

public:
    explicit VolumeWatch(QObject *parent = nullptr);
    ~VolumeWatch() override;

    // The volumes known now are the starting point; only later changes are reported.
    bool start();
    void stop();

    static QSet<QString> mountedVolumes(const QByteArray &mountInfo);

signals:
    void volumeMounted(const QString &path);
    void volumeUnmounted(const QString &path);

private:
    void run(int tableFd, bool kernelTable);
    void compare(const QByteArray &mountInfo);

    QSet<QString> mVolumes; // the watch thread's only
    std::thread mThread;
    int mStopFd = -1;
};
