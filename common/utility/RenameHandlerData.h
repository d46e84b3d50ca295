#pragma once

#include "common/utility/DataHandler.h"

#include <QString>

// The result of renaming an item in the account.
class RenameHandlerData : public DataHandler {
public:
    void ClearData() override;
    void Data(QStringView value, QStringView key) override;

    QString operationStatus() const { return mOperationStatus; }
    void setOperationStatus(const QString &value) { mOperationStatus = value; }
    QString oldName() const { return mOldName; }
    void setOldName(const QString &value) { mOldName = value; }
    QString newName() const { return mNewName; }
    void setNewName(const QString &value) { mNewName = value; }
    QString errDesc() const { return mErrDesc; }
    void setErrorDesc(const QString &value) { mErrDesc = value; }

private:
    QString mOperationStatus;
    QString mOldName;
    QString mNewName;
    QString mErrDesc;
};
