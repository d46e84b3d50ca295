#pragma once

#include "common/utility/DataHandler.h"

#include <QString>

// One line of a delete run: "op", "fname" and "tot_items_deleted".
class DeleteHandlerData : public DataHandler {
public:
    void ClearData() override;
    void Data(QStringView value, QStringView key) override;

    QString operationStatus() const { return mOperationStatus; }
    void setOperationStatus(const QString &value) { mOperationStatus = value; }
    QString fileName() const { return mFileName; }
    void setFileName(const QString &value) { mFileName = value; }
    QString totalItemsDeleted() const { return mTotalItemsDeleted; }
    void setTotalItemsDeleted(const QString &value) { mTotalItemsDeleted = value; }

private:
    QString mOperationStatus;
    QString mFileName;
    QString mTotalItemsDeleted;
};
