#pragma once

#include "common/utility/DataHandler.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <span>
#include <utility>

// The engine-output records of dedup runs: plain holders whose fields are named exactly like the
// keys of the engine's lines. A field the line did not carry stays absent (no value), which is not
// the same as an empty text.
template <typename Record> class DedupRecordFields : public DataHandler {
public:
    using Field = std::optional<QString> Record::*;
    struct Named {
        const char16_t *key;
        Field field;
    };

    void ClearData() override
    {
        for (const Named &named : Record::fields())
            (static_cast<Record *>(this)->*named.field).reset();
    }

    // Keys are case-sensitive; a key that names no field changes nothing.
    void Data(QStringView value, QStringView key) override
    {
        for (const Named &named : Record::fields()) {
            if (key == QStringView(named.key)) {
                static_cast<Record *>(this)->*named.field = value.toString();
                return;
            }
        }
    }

    // The text of a field, empty when absent.
    static QString text(const std::optional<QString> &field) { return field.value_or(QString()); }
};
