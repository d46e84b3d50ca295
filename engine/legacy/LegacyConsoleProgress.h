#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class ConnectedChannels;
class QTimer;

// A job's items on the web console's progress channels of its profile: the preparing-list item
// every 5 s while the lists are being prepared (a backup stops at the first tick after its walk
// ended; a restore until its stop item), and one final stop item per channel. The timer runs on
// the thread that starts it.
class LegacyConsoleProgress {
public:
    struct Settings {
        QString profile;
        QString user;
        bool restore = false;
        std::chrono::milliseconds interval{5000};
        // The console session of a profile; UserDS's when unset.
        std::function<std::shared_ptr<ConnectedChannels>(const QString &profile)> session;
        // The backup's walk has ended.
        std::function<bool()> walkEnded;
    };

    explicit LegacyConsoleProgress(Settings settings);
    ~LegacyConsoleProgress();
    LegacyConsoleProgress(const LegacyConsoleProgress &) = delete;
    LegacyConsoleProgress &operator=(const LegacyConsoleProgress &) = delete;

    void startPreparing();
    bool isPreparing() const;
    // One tick of the 5-s preparing-list timer: the preparing item on every progress channel of
    // the profile's console session; a backup's walk that has ended stops the timer instead.
    void interactivePreparingList();
    // A transfer item of the running job: the first one ends the preparing items (each
    // channel's queue is emptied then); none after the stop item.
    void queueItem(const QString &item);
    // The backup's walk ended: a preparing timer still running stops at once and the preparing
    // items still queued on the session's first progress channel go. Without a session the
    // timer's own end test stops it.
    void walkEnded();
    // A pause empties every progress channel's queue and ends the preparing items; they do not
    // come back on resume. Nothing without a channel.
    void pause();
    // Empties every progress channel's queue and puts the stop item in it.
    void stop();
    // No stop item was queued yet.
    bool remoteBackupStop() const { return mRemoteBackupStop; }

    QString operation() const;
    QString progressType() const;

private:
    std::shared_ptr<ConnectedChannels> session() const;
    void stopTimer();

    Settings mSettings;
    std::unique_ptr<QTimer> mTimer;
    bool mRemoteBackupStop = true;
};
