#pragma once

#include <QString>
#include <QVariantList>

#include <memory>

class QuarvelOperationDataModel;
class QuarvelRestoreSearchController;

// What a restore-set search tells the one that started it (the restore list creator). The reports
// come on the search's own thread; each search ends with exactly one of finish, fail or cancel.
class QuarvelSearchControllerDelegateProtocol {
public:
    virtual ~QuarvelSearchControllerDelegateProtocol() = default;
    virtual void searchDidStart(QuarvelRestoreSearchController *search) { (void)search; }
    // A batch of file records ({"FileName", "VersionInfo", "FileSize", ...}); may be empty.
    virtual void searchDidReceiveData(const QVariantList &records,
                                      QuarvelRestoreSearchController *search) = 0;
    virtual void searchDidFinishSuccessfully(QuarvelRestoreSearchController *search) = 0;
    virtual void searchDidFailWithError(const QString &errorText, QuarvelRestoreSearchController *search) = 0;
    virtual void searchDidCancel(QuarvelRestoreSearchController *search) = 0;
    // The end date of a snapshot restore, as "--snapshot-edate=" takes it.
    virtual QString snapShotEndDate() const { return {}; }
    // The operation whose restore set is searched: its detailed type and trash-restore type choose
    // the form of the search.
    virtual std::shared_ptr<QuarvelOperationDataModel> searchOperationData() const { return nullptr; }
};
