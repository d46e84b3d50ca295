#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// The last known quota of an account: a root-owned property list per account ("UserDetailsPath")
// holding "TOTALQUOTASIZE" and "USEDQUOTASIZE" in megabytes, each a number or the scrambled text
// of one. A reader always gets both as numbers (the used space never below 0) and a missing or
// broken file reads as zeros; the writer stores both as scrambled "%lf" texts and keeps every
// other entry.
class AccountQuotaFile {
public:
    AccountQuotaFile() = delete;

    static inline const QString kTotalKey = QStringLiteral("TOTALQUOTASIZE");
    static inline const QString kUsedKey = QStringLiteral("USEDQUOTASIZE");

    // The file of an account; empty when the name is not one path component.
    static QString pathForAccount(const QString &account);
    static QVariantMap read(const QString &path);
    // An existing file keeps its entries and gets the given total; without one the given
    // dictionary is stored. A total that is not a number (or numeric text) leaves the stored one.
    static bool write(const QString &path, const QVariantMap &given);
    static QString scrambledText(double megabytes);
};
