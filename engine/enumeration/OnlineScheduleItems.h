#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// The online-backup items (schedule type 0) of the pair's schedule list, as archived fields; none
// when the list cannot be read (*error says why), an empty list when the file is missing.
std::optional<QList<QVariantMap>> onlineScheduleItems(const QString &profile, const QString &user,
                                                      QString *error = nullptr);
