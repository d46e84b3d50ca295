#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>

class ListingFolderSizeController;

// Receives the answer of a folder-size measurement, on the measuring thread.
class VornFolderSizeControllerDelegateProtocol {
public:
    virtual ~VornFolderSizeControllerDelegateProtocol() = default;
    // The output holds "Status" "Success", "fileSize" (bytes, as text) and "FileCount".
    virtual void FolderSizeCalculationDidFinishSuccessfully(ListingFolderSizeController &controller,
                                                            const QVariantMap &output) = 0;
    virtual void FolderSizeCalculationDidFailWithError(const QString &error,
                                                       ListingFolderSizeController &controller) = 0;
};

// The size of a folder of a backup, summed from the listing database of a local destination
// rather than walked on the drive. One object per measurement: it keeps itself alive until its
// delegate has been answered.
class ListingFolderSizeController : public std::enable_shared_from_this<ListingFolderSizeController> {
public:
    static std::shared_ptr<ListingFolderSizeController> create();
    ~ListingFolderSizeController();
    ListingFolderSizeController(const ListingFolderSizeController &) = delete;
    ListingFolderSizeController &operator=(const ListingFolderSizeController &) = delete;

    // Used by the online measurements; kept for them.
    void setExecutorPath(const QString &path);
    void setProxyObjectWithSettingsFile(const QString &path);
    // The folder to measure inside the listing; empty measures the whole listing.
    void setFilePath(const QString &path);
    // Not owned: a delegate gone before the answer is simply not called.
    void setDelegate(const std::weak_ptr<VornFolderSizeControllerDelegateProtocol> &delegate);
    void setUserName(const QString &user);
    QString userName() const;
    void setProfileName(const QString &profile);
    QString profileName() const;

    // Measures the listing "<folder>/<dbName>.zpenc" on a thread of its own; returns at once. A
    // listing that is not there is reported as not accessible and is never made by measuring. The
    // listing is opened with the file-system identity of the profile's user (`setProfileName`).
    void startLocalFolderSizeCalculation(const QString &folder, const QString &dbName);

    // The wrapper's answer: "Success" goes to the delegate's success call, "Failure" with its
    // "ErrorMssg" to the failure call (the database is closed before either).
    void queryFinishedWithOutput(const QVariantMap &output);
    void queryFailedWithError(const QString &error);

private:
    ListingFolderSizeController();
    std::shared_ptr<VornFolderSizeControllerDelegateProtocol> delegate() const;

    mutable std::mutex mMutex;
    QString mExecutorPath;
    QString mProxySettingsFile;
    QString mFilePath = QStringLiteral("");
    QString mUserName;
    QString mProfileName;
    std::weak_ptr<VornFolderSizeControllerDelegateProtocol> mDelegate;
};
