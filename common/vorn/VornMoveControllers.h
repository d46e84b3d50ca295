#pragma once

#include "common/vorn/VornOperation.h"

#include <QVariantMap>

class QVRenameController;
class VornMoveToOriginalController;

class QVRenameDelegate {
public:
    virtual ~QVRenameDelegate() = default;
    virtual void renameDidStart(QVRenameController &operation) = 0;
    virtual void renameDidReceiveData(const QString &oldPath, const QString &newPath) = 0;
    virtual void renameDidReceiveErrors(const QString &description, const QString &oldPath, const QString &newPath,
                                        QVRenameController &operation) = 0;
    virtual void renameDidFinishSuccessfully(QVRenameController &operation) = 0;
    virtual void renameDidFailWithError(const QString &message, QVRenameController &operation) = 0;
    // The whole run failed; `firstListLine` is the list's first "--O=" line.
    virtual void renameDidFailWithError(const QString &message, QVRenameController &operation,
                                        const QString &firstListLine) = 0;
    // After every run, successful or not.
    virtual void renameDiDFinish(QVRenameController &operation) = 0;
};

// Renames stored items, each with its thumbnail companions (three for an image, four for a
// video), through one engine run over an "--O="/"--N=" list.
class QVRenameController : public VornOperation {
public:
    explicit QVRenameController(QObject *parent = nullptr);

    void setDelegate(QVRenameDelegate *delegate) { mDelegateObj = delegate; }
    void setDeviceId(const QString &id) { mDeviceId = id; }
    QString deviceId() const { return mDeviceId; }
    QString renameFileListPath() const { return mRenameFileListPath; }

    // Items: {"OriginalPath", "RenamedPath"}.
    void startRenameWithPaths(const QVariantList &items);

    // The list lines of the items (names the list cannot carry are left out and listed in
    // `unlistable`).
    static QStringList renameLines(const QVariantList &items, QVariantList *unlistable = nullptr);

private:
    void startRename();
    void engineRunFinished(const QString &outText, const QString &errorText) override;
    void finishRun();

    QVRenameDelegate *mDelegateObj = nullptr;
    QString mRenameFileListPath;
    QString mDeviceId;
};

class VornMoveToOriginalDelegate {
public:
    virtual ~VornMoveToOriginalDelegate() = default;
    virtual QString restoreDeviceId() const { return QString(); }
    // "<op><n>" of each parsed line (n counting the parsed lines from 0) to its item.
    virtual void MoveToOriginalFinishSuccessfully(VornMoveToOriginalController &operation,
                                                  const QVariantMap &output) = 0;
    virtual void MoveToOriginalDidFailWithError(const QString &message, VornMoveToOriginalController &operation) = 0;
};

// Puts trash items back where they were deleted from, with one engine run over a list.
class VornMoveToOriginalController : public VornOperation {
public:
    explicit VornMoveToOriginalController(QObject *parent = nullptr);

    void setDelegate(VornMoveToOriginalDelegate *delegate) { mDelegateObj = delegate; }
    void setFilesArray(const QStringList &items) { mFilesArray = items; }
    QStringList filesArray() const { return mFilesArray; }

    void moveFilesToOriginalLocation();

    static QVariantMap answerFor(const QStringList &outputLines);

private:
    void engineRunFinished(const QString &outText, const QString &errorText) override;
    void fail(const QString &message);

    VornMoveToOriginalDelegate *mDelegateObj = nullptr;
    QStringList mFilesArray;
    QString mListPath;
};
