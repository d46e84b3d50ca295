#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class DesktopNotifier;

// The sync events' push note: at most one at a time, shown as a desktop note. The same message
// again keeps the note and its timer; another message replaces it. A note closes itself after 10 s,
// or after 10 minutes when it tells of an exceeded quota, so that one is not missed.
class PushNoteController : public QObject {
    Q_OBJECT

public:
    static constexpr int kCloseAfterMs = 10 * 1000;
    static constexpr int kQuotaCloseAfterMs = 600 * 1000;

    explicit PushNoteController(DesktopNotifier *notifier, QObject *parent = nullptr);

    void displayMessage(const QString &message, const QString &title);
    void close();
    // Closes the note shown within `ms`; a note due to close sooner keeps its own time. The next
    // note gets its own timer, so an earlier request never cuts it short.
    void closeWithin(int ms);
    // Handed to the next note: what a click on it opens.
    void setClickableUrl(const QString &url) { mClickableMsg = url; }
    void setWorkSpacePath(const QString &path) { mWorkspaceFilePath = path; }

    bool isShown() const { return mHandle != 0; }
    QString message() const { return mMessage; }
    // The closing timer of the note shown (inactive when none).
    const QTimer &closeTimer() const { return mDisplayWindowTimer; }

signals:
    // A note that says "(Click to view)" was clicked: its clickable URL (may be empty), or for a
    // "WorkSpace" note the display path's URL, and the display path. Any click closes the note,
    // except on one that tells of an exceeded quota.
    void clicked(const QString &url, const QString &path);

private:
    DesktopNotifier *mNotifier;
    int mHandle = 0;
    QString mMessage;
    QString mClickableMsg;
    QString mWorkspaceFilePath;
    QString mShownUrl;
    QString mShownPath;
    QTimer mDisplayWindowTimer;
};
