#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class DesktopNotifier;

// The desktop's note at the end of a backup or a restore: a scheduled run as the engine reports it
// (the engine has already asked the user's settings), an interactive one from its completion
// message, shown only when the user's "Show desktop notification" setting is on. A click on a note
// asks for the status window.
class OperationEndNotes : public QObject {
    Q_OBJECT

public:
    struct Note {
        QString summary;
        QString body;
    };
    // How long the desktop keeps a note up.
    static constexpr int kExpireMs = 30 * 1000;

    // `wanted(account, restore)` answers the user's setting; empty: the account's settings file.
    OperationEndNotes(DesktopNotifier *notifier, std::function<bool(const QString &, bool)> wanted = {},
                      QObject *parent = nullptr);

    // The engine's end-of-job details of a scheduled run ("ShowDesktopNotification").
    static std::optional<Note> forScheduledEnd(const QVariantMap &details);
    // An "operationProgress" message; only the completion of an interactive operation makes a note.
    static std::optional<Note> forInteractiveEnd(const QVariantMap &progress);
    // The account's notification settings: "desktopNotfnState" for backups,
    // "desktopNotfnStateOfRestore" for restores; on while the setting was never saved.
    static bool isWantedBySettings(const QString &account, bool restore);

    void scheduledEnded(const QVariantMap &details);
    void progressReceived(const QVariantMap &progress);

signals:
    void statusWindowRequested();

private:
    void show(const Note &note);

    DesktopNotifier *mNotifier;
    std::function<bool(const QString &, bool)> mWanted;
    QSet<int> mHandles;
};
