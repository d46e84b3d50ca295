#include "common/utility/ZPSYNCParserDictionaryData.h"

void ZPSYNCParserDictionaryData::ClearData()
{
    mDataDictionary = QVariantMap();
}

void ZPSYNCParserDictionaryData::Data(QStringView value, QStringView key)
{
    mDataDictionary.insert(key.toString(), value.toString());
}
