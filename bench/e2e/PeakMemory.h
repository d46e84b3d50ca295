#pragma once

#include <QMap>
#include <QString>

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <thread>

// Samples the peak resident memory (VmHWM) of named processes and of the processes they start, every
// few milliseconds on a thread of its own: short-lived children are caught while they live, so a
// child's last moments may escape it. Beside each role's peak it keeps, under the role followed by
// kPrivateSuffix, the highest private (anonymous) resident size sampled: a file a process maps (the
// transfer engine's checksum index) counts in its resident size but is the system's file cache, not
// memory the process holds.
class PeakMemory {
public:
    PeakMemory();
    ~PeakMemory();
    PeakMemory(const PeakMemory &) = delete;
    PeakMemory &operator=(const PeakMemory &) = delete;

    // The process itself, under `role`.
    void watch(pid_t pid, const QString &role);
    // Descendants of `parent` whose command name starts with `command` (and, when `argument` is
    // given, whose command line holds it), under `role`.
    void watchChildren(pid_t parent, const QString &command, const QString &role,
                       const QString &argument = QString());
    // Starts the peaks of the watched processes afresh (their kernel high-water marks too), so
    // what follows is measured on its own.
    void restart();
    // Reads the watched processes once more, now.
    void sample();
    static inline const QString kPrivateSuffix = QStringLiteral(" private");

    // The highest VmHWM seen per role, and the highest private size per role + kPrivateSuffix, in KiB.
    QMap<QString, qint64> peaks() const;

private:
    struct ChildRule {
        pid_t parent;
        QString command;
        QString role;
        QString argument;
    };
    void loop();
    void record(const QString &role, pid_t pid);

    mutable std::mutex mLock;
    QMap<pid_t, QString> mProcesses;
    QList<ChildRule> mChildren;
    QMap<QString, qint64> mPeaks;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};
