#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// The last known quota of an account: a property list per account ("UserDetailsPath", shared by
// the engine and the windowed application) holding "TOTALQUOTASIZE" and "USEDQUOTASIZE" in
// megabytes, each a number or the scrambled text of one. A reader always gets both as numbers (the
// used space never below 0) and a missing or broken file reads as zeros; the writer stores the
// used space as a scrambled "%lf" text and keeps every other entry. Readers differ in two points,
// which their callers choose: the application and the online backup job's quota figures read a
// file without a total as 5120 MB and scramble the total of a new file too; the engine's other
// readers do neither.
class AccountQuotaFile {
public:
    AccountQuotaFile() = delete;

    static inline const QString kTotalKey = QStringLiteral("TOTALQUOTASIZE");
    static inline const QString kUsedKey = QStringLiteral("USEDQUOTASIZE");

    // The file of an account as the applications name it (a leading "~" is the calling user's
    // home); empty when the name is not one path component.
    static QString pathForAccount(const QString &account);
    // `missingTotal`: the total of a readable file that holds none.
    static QVariantMap read(const QString &path, double missingTotal = 0);
    // The same for a property list already read (null or no dictionary: zeros).
    static QVariantMap decoded(const QVariant &root, double missingTotal = 0);
    // An existing file keeps its entries and gets the given total; without one the given
    // dictionary is stored (its total scrambled when `scrambleNewTotal`). A total that is not a
    // number (or numeric text) leaves the stored one.
    static bool write(const QString &path, const QVariantMap &given, bool scrambleNewTotal = false);
    // A quota answer that knows no total: its used space goes into an existing file that knows no
    // total either (the engine makes one after a backup, counting only what the backup sent), so
    // every program that reads the file shows the used space of the last answer. A file with a
    // total, or none, is left as it is; false then.
    static bool writeUsedWithoutTotal(const QString &path, double usedMegabytes);
    static QString scrambledText(double megabytes);
};
