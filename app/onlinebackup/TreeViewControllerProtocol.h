#pragma once

#include <QString>

// What a selection tree's data source does for its model.
class TreeViewControllerProtocol {
public:
    virtual ~TreeViewControllerProtocol() = default;
    virtual void saveHistoryDataToDisk() {}
    virtual void saveEmptyDataToDisk() {}
    virtual void saveDataToDisk() {}
    virtual void setmCancelOperation(bool) {}
    virtual void reloadData() = 0;
    // A local-disk source shows the home-folder shortcuts; the model then applies the home-node
    // rules with this home folder (the profile's, as seen from "/").
    virtual bool isLocalDiskSource() const { return false; }
    virtual QString homeFolderPath() const { return {}; }
    // Restore and trash trees store their selection on every click.
    virtual bool savesOnEveryClick() const { return false; }
};
