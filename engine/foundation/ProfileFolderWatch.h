#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

class QSocketNotifier;

// Notices of change in folders of profiles' homes (the folders of their schedule lists), for the
// root engine. Each folder is opened below its profile's home with that user's rights, one folder
// at a time without following a link, and must be the user's own; the kernel's watch goes on the
// folder so opened (through its descriptor), never on a path. A link the user planted on the way
// leads the watch nowhere: the engine never watches, for her, a folder she could not watch alone.
// Where the folder is not made yet, the nearest one on the way within the home is watched instead.
// `changed` comes on the thread the object lives on.
class ProfileFolderWatch : public QObject {
    Q_OBJECT

public:
    struct Target {
        QString profile;
        QString folder; // absolute, below the profile's home (or the home itself)
    };

    explicit ProfileFolderWatch(QObject *parent = nullptr);
    ~ProfileFolderWatch() override;

    // Watches these targets and drops every other watch; a target whose folder is gone or was
    // replaced since is opened and watched again.
    void watch(const QList<Target> &targets);

signals:
    void changed();

private:
    struct Watched {
        QString folder;
        int descriptor = -1;
        dev_t device = 0;
        ino_t inode = 0;
    };
    void readEvents();
    // Opens the target's folder (or its nearest made one) as the profile's user and watches it.
    bool add(const Target &target, Watched *watched, QString *why) const;

    int mFd = -1;
    QSocketNotifier *mNotifier = nullptr;
    QHash<QString, Watched> mWatched; // by profile and target folder
    QHash<QString, QString> mRefused; // why a target is not watched, traced once
};
