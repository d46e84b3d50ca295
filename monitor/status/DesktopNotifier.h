#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

// The monitor's short notes through the desktop's notification service
// (org.freedesktop.Notifications on the session bus). Each note offers the "default" action, which
// the service reports when the note is clicked. Calls never wait for the service: its id for a note
// arrives later, and a close asked for before then is carried out when it does.
class DesktopNotifier : public QObject {
    Q_OBJECT

public:
    explicit DesktopNotifier(const QDBusConnection &bus, const QString &applicationName,
                             QObject *parent = nullptr);

    // Shows one note; `timeoutMs` is the service's expiry hint. Returns the note's handle (> 0).
    int notify(const QString &summary, const QString &body, int timeoutMs);
    void close(int handle);
    // Whether a note is on screen: from the call until the service says it closed, it is closed
    // here, or its expiry has passed (at most kLongestCoverMs and a second: some services keep
    // notes in a history and never say when they left the screen). The ends of jobs stay 30 s.
    bool hasNotesOnScreen() const { return !mOnScreen.isEmpty(); }
    static constexpr int kLongestCoverMs = 30 * 1000;

signals:
    // The note of this handle was clicked.
    void activated(int handle);
    // The last note on screen has gone.
    void notesGone();

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onNotificationClosed(uint id, uint reason);

private:
    QDBusConnection mBus;
    QString mApplicationName;
    int mNextHandle = 0;
    QHash<int, uint> mServiceIds;
    QSet<int> mCloseWhenKnown;
    QSet<int> mOnScreen;

    void leftScreen(int handle);
};
