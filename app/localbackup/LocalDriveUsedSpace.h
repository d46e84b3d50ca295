#pragma once

#include "common/vorn/VornInfoControllers.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The space the account's backups take on the local destination, asked of the device's listing
// database. A figure is shown as "Space used: ..." and kept in the used-space file; -1 and -2
// (still counting) change nothing; a failure shows "Space used: 0 bytes".
class LocalDriveUsedSpace : public QObject, public VornFolderSizeDelegate {
    Q_OBJECT

public:
    struct Options {
        QString usedSpacePath;
        // Whether a re-index of the device's listing runs (the database is being rebuilt).
        std::function<bool()> reIndexInProgress;
        std::function<void(const QString &line)> trace;
    };
    explicit LocalDriveUsedSpace(Options options, QObject *parent = nullptr);
    ~LocalDriveUsedSpace() override;

    // Starts a calculation for the destination folder; false (and `finished` with no text) when
    // the destination is not a writable mounted volume or a re-index runs.
    bool start(const QString &destination, const std::function<bool(const QString &)> &writable);
    bool running() const { return mController != nullptr; }

    void FolderSizeCalculationDidFinishSuccessfully(QObject &operation, const QVariantMap &output) override;
    void FolderSizeCalculationDidFailWithError(const QString &message, QObject &operation) override;

signals:
    // The label's new text; null when the spinner only stops.
    void finished(const QString &text);

private:
    void release();

    Options mOptions;
    std::unique_ptr<VornFolderSizeController> mController;
};
