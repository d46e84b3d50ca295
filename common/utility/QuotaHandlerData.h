#pragma once

#include "common/utility/DataHandler.h"

#include <QString>

// The account's quota figures. Engines of both generations answer, so two fields accept the
// older key spelling as well.
class QuotaHandlerData : public DataHandler {
public:
    void ClearData() override;
    void Data(QStringView value, QStringView key) override;

    QString usedQuota() const { return mUsedQuota; }
    void setUsedQuota(const QString &value) { mUsedQuota = value; }
    QString totalFilesCount() const { return mTotalFilesCount; }
    void setTotalFilesCount(const QString &value) { mTotalFilesCount = value; }
    QString totalQuota() const { return mTotalQuota; }
    void setTotalQuota(const QString &value) { mTotalQuota = value; }

private:
    QString mUsedQuota;
    QString mTotalFilesCount;
    QString mTotalQuota;
};
