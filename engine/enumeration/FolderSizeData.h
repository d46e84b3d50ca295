#pragma once

#include "common/utility/DataHandler.h"

#include <QString>

// One folder-size answer of the transfer engine.
class FolderSizeData : public DataHandler {
public:
    void ClearData() override;
    void Data(QStringView value, QStringView key) override;

    QString folderSize() const { return mFolderSize; }
    void setFolderSize(const QString &value) { mFolderSize = value; }
    QString totalFilesCount() const { return mTotalFilesCount; }
    void setTotalFilesCount(const QString &value) { mTotalFilesCount = value; }

private:
    QString mFolderSize;
    QString mTotalFilesCount;
};
