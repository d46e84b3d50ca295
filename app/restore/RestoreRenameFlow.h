#pragma once

#include "app/restore/OperationSessionLog.h"
#include "common/vorn/VornMoveControllers.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class RestoreHost;

// Renaming one account item from the restore tree: the name check, one storage operation, the
// rename session log ("Rename" folder of the session logs) and the "LogReports" notice. An item
// stays in the renaming set from the start until its own result or the run's end; one rename runs
// at a time.
class RestoreRenameFlow : public QObject, public QVRenameDelegate {
    Q_OBJECT

public:
    struct Hooks {
        std::function<void(const QString &text)> status;
        // A renamed item: the tree moves it (paths as the tree holds them).
        std::function<void(const QString &oldPath, const QString &newPath)> renamed;
        // The run ended with an error of its own: the tree is listed again.
        std::function<void()> reload;
        std::function<void(bool busy)> busy;
    };

    RestoreRenameFlow(RestoreHost &host, Hooks hooks, QObject *parent = nullptr);

    // The characters a name may not hold.
    static bool hasForbiddenCharacter(const QString &text);
    // The new path of `treePath` renamed to `name` (same folder).
    static QString renamedPath(const QString &treePath, const QString &name);

    // Starts the rename of `treePath` ("/a/b") to `newName`; false when nothing started (an empty
    // or unchanged name, a forbidden character, a rename still running, a run that could not
    // start).
    bool start(const QString &treePath, const QString &newName, const QString &deviceId);
    bool isRenaming(const QString &treePath) const;
    const QSet<QString> &renameItems() const { return mRenameItems; }
    QString sessionFilePath() const { return mLog.path(); }

    // QVRenameDelegate
    void renameDidStart(QVRenameController &operation) override;
    void renameDidReceiveData(const QString &oldPath, const QString &newPath) override;
    void renameDidReceiveErrors(const QString &description, const QString &oldPath, const QString &newPath,
                                QVRenameController &operation) override;
    void renameDidFinishSuccessfully(QVRenameController &operation) override;
    void renameDidFailWithError(const QString &message, QVRenameController &operation) override;
    void renameDidFailWithError(const QString &message, QVRenameController &operation,
                                const QString &firstListLine) override;
    void renameDiDFinish(QVRenameController &operation) override;

private:
    void sessionLog(const QString &text, bool flush = true);
    void failed(const QString &line);
    void logReport(const QString &status);

    RestoreHost &mHost;
    Hooks mHooks;
    QSet<QString> mRenameItems;
    OperationSessionLog mLog;
    bool isRenameSuccessFul = false;
    bool mFailed = false;
};
