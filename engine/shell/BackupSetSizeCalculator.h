#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// The background size calculation of a backup set's top-level items: on a thread of its own it
// adds up, with the profile user's rights, the sizes of the files below each path (links are
// counted as links, never followed), then writes the sizes into the set's size file and ends the
// flag protocol: the flag goes back to the account when "--" values remain, else it is emptied.
class BackupSetSizeCalculator {
public:
    struct Job {
        QString account;
        QString profile;
        QString sizeFile;
        QString flagFile;
        QStringList paths;
    };
    // Writes a flag file (the trigger's writer, with its retries).
    using FlagWriter = std::function<bool(const QString &path, const QString &text)>;

    explicit BackupSetSizeCalculator(FlagWriter writer);
    ~BackupSetSizeCalculator();
    BackupSetSizeCalculator(const BackupSetSizeCalculator &) = delete;
    BackupSetSizeCalculator &operator=(const BackupSetSizeCalculator &) = delete;

    bool isCalculating() const { return mCalculating.load(); }
    // Stops a running calculation and waits for its thread; nothing is written for it.
    void setShouldStopSizeCalculation(bool stop);
    void calculateSizeForFilePaths(Job job);
    // Waits for the running calculation to end.
    void wait();

    // The bytes of the files at and below `path`, not following links; stops early on `stop`.
    static qint64 sizeOfPath(const QString &path, const std::atomic<bool> &stop);

private:
    void run(const Job &job);

    FlagWriter mWriter;
    std::atomic<bool> mCalculating{false};
    std::atomic<bool> mStop{false};
    std::mutex mLock;
    std::thread mThread;
};
