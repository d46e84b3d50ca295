#pragma once

#include "common/utility/DataHandler.h"

#include <QVariantMap>

// Keeps every pair of a line, whatever its key; a later value for a key replaces the earlier.
class ZPSYNCParserDictionaryData : public DataHandler {
public:
    void ClearData() override;
    void Data(QStringView value, QStringView key) override;

    QVariantMap dataDictionary() const { return mDataDictionary; }
    void setDataDictionary(const QVariantMap &value) { mDataDictionary = value; }

private:
    QVariantMap mDataDictionary;
};
