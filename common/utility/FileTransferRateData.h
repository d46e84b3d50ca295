#pragma once

#include "common/utility/DataHandler.h"

#include <QString>

// The result of a bandwidth measurement run.
class FileTransferRateData : public DataHandler {
public:
    void ClearData() override;
    void Data(QStringView value, QStringView key) override;

    QString FileTransferType() const { return mFileTransferType; }
    void setFileTransferType(const QString &value) { mFileTransferType = value; }
    QString FileTransferRate() const { return mFileTransferRate; }
    void setFileTransferRate(const QString &value) { mFileTransferRate = value; }

private:
    QString mFileTransferType;
    QString mFileTransferRate;
};
