#pragma once

#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

class QLabel;
class QProgressBar;
class QTableWidget;
class VersionViewController;

// The view that owns a version panel: it lays the panel out and starts the version restore the
// panel asks for (the restore view itself, or a search or trash view handing over to it).
class VersionViewOwner {
public:
    virtual ~VersionViewOwner() = default;
    virtual void removeVersionView() = 0;
    // The panel's restore button with a version row selected.
    virtual void restoreVersionFromPanel(VersionViewController &panel) = 0;
};

// The versions of one stored file in a table ("versions", "size", "mod"), with a busy indicator
// while they are fetched. A selected row is restored through the owner.
class VersionViewController : public QWidget {
    Q_OBJECT

public:
    explicit VersionViewController(VersionViewOwner &owner, QWidget *parent = nullptr);

    static inline const QStringList kColumns{QStringLiteral("versions"), QStringLiteral("size"),
                                             QStringLiteral("mod")};

    // Version nodes as the version-history operation gives them: "Version", "FileSize",
    // "ModificationDate", "SizeInBytes".
    void setVersionsArray(const QVariantList &versions);
    QVariantList versionsArray() const { return mVersionsArray; }
    void removeAllVersionsArray() { setVersionsArray({}); }
    void setFileLabel(const QString &text);
    void setHiddenVersionHistoryProgress(bool hidden);
    bool isVersionTableRowSelected() const;
    QTableWidget *versionTableView() const { return mVersionTableView; }

    void performVersionRestore();
    // The operation details of a restore of the selected version (action 0 is added by the
    // restore view). Empty without a selected row.
    QVariantMap versionRestoreDetails() const;

    QString versionFilePath() const { return mVersionFilePath; }
    void setVersionFilepath(const QString &path) { mVersionFilePath = path; }
    bool isLocalDiskOperation() const { return mIsLocalDiskOperation; }
    void setIsLocalDiskOperation(bool value) { mIsLocalDiskOperation = value; }
    bool isDedupTrash() const { return mIsDedupTrash; }
    void setIsDedupTrash(bool value) { mIsDedupTrash = value; }
    bool isVornTrash() const { return mIsVornTrash; }
    void setIsVornTrash(bool value) { mIsVornTrash = value; }

private:
    friend class VersionViewControllerTestAccess;
    VersionViewOwner &mOwner;
    QVariantList mVersionsArray;
    QTableWidget *mVersionTableView;
    QProgressBar *mProgressIndicator;
    QLabel *mFileLabel;
    QString mVersionFilePath;
    bool mIsLocalDiskOperation = false;
    bool mIsDedupTrash = false;
    bool mIsVornTrash = false;
};

// A results view with a version panel beside its table (the search view and both trash views):
// the panel is shown, hidden and asked here; the view makes it and starts the restores it asks for.
class VersionPanelHolder : public VersionViewOwner {
public:
    VersionViewController *versionViewController() const { return mVersionView; }
    bool isVersionViewShown() const { return !mVersionView->isHidden(); }
    void showVersionView() { mVersionView->show(); }
    void removeVersionView() override { mVersionView->hide(); }

protected:
    VersionViewController *mVersionView = nullptr;
};
