#pragma once

#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class DriverLink;
class DriverPaths;

// The engine's small status window as a model: its frames, the sync strip with its message and the
// sync pause button. The root engine draws nothing itself; a display (the monitor) shows what the
// model holds. Every frame is in screen coordinates with the origin at the bottom left.
class DriverStatusWindow {
public:
    struct Button {
        QString title;
        QString image;
        QString toolTip;
        bool operator==(const Button &) const = default;
    };
    struct Files {
        // Property-list dictionary of a file; empty when missing or unreadable.
        std::function<QVariantMap(const QString &path)> readDictionary;
        // UTF-8 text of a file; nothing when it does not exist.
        std::function<std::optional<QString>(const QString &path)> readText;
    };

    DriverStatusWindow(const DriverPaths &paths, DriverLink *link, Files files = {});

    // Shows the strip with the account's sync message, or hides it when sync is not this
    // account's or there is no message.
    void displaySyncStatus(const QString &account);
    void hideSyncStatus();
    void setWindowPositiontoTopRightCorner();
    // The button as "Sync.plist" says: paused or running.
    void setSyncPauseButtonTitle();
    // The button's action: the monitors are told and the button flips; the file is not written.
    void syncPauseResume();

    static Button runningButton();
    static Button pausedButton();
    // What a display shows of the model: the window's frame, the strip with its message, the
    // button.
    QVariantMap shown() const;

    // The model.
    QRectF window;
    QRectF tabView;
    // The tab view's content rectangle (its frame less its borders).
    QRectF tabContent;
    QRectF strip;
    bool stripVisible = true;
    QString syncMessage;
    Button button = runningButton();
    // The visible frame of the main screen; all zero without one.
    QRectF screen;

private:
    const DriverPaths &mPaths;
    DriverLink *mLink;
    Files mFiles;
    QRectF mBackupProgressWindowRect;
    QRectF mQuarvelProgressViewRect;
    QRectF mSyncProgressViewRect;
};
