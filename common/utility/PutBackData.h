#pragma once

#include "common/utility/DataHandler.h"

#include <QString>

// The result of putting items back from the account's trash.
class PutBackData : public DataHandler {
public:
    void ClearData() override;
    void Data(QStringView value, QStringView key) override;

    QString op() const { return mOp; }
    void setOp(const QString &value) { mOp = value; }
    QString fname() const { return mFname; }
    void setfname(const QString &value) { mFname = value; }
    QString totItemsMoved() const { return mTotItemsMoved; }
    void setTotItemsMoved(const QString &value) { mTotItemsMoved = value; }
    QString opEnd() const { return mOpEnd; }
    void setOpEnd(const QString &value) { mOpEnd = value; }

private:
    QString mOp;
    QString mFname;
    QString mTotItemsMoved;
    QString mOpEnd;
};
