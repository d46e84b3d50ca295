#pragma once

#include "common/network/URLRequest.h"

// A header of the request by name (case ignored); empty when it has none.
class URLRequestTestAccess {
public:
    static QString valueForHTTPHeaderField(const URLRequest &request, const QString &field)
    {
        for (const auto &header : request.allHTTPHeaderFields())
            if (header.first.compare(field, Qt::CaseInsensitive) == 0)
                return header.second;
        return {};
    }
};
