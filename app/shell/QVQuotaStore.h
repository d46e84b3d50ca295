#pragma once

#include <QString>
#include <QVariantMap>

// The windowed application's side of the account's stored quota (AccountQuotaFile holds the file's
// rules) and the texts and percentage of the sidebar's quota line. Sizes are in MB.
class QVQuotaStore {
public:
    QVQuotaStore() = delete;

    static inline const QString kTotalKey = QStringLiteral("TOTALQUOTASIZE");
    static inline const QString kUsedKey = QStringLiteral("USEDQUOTASIZE");

    // The signed-in account's file; numbers for both keys. Missing or unreadable: zeros; a file
    // without a total: 5120.
    static QVariantMap getQuotaDetails(const QString &account);
    // Stores both sizes scrambled; a total of 0 (or none) leaves the file untouched.
    static bool updateQuotaDetails(const QString &account, const QVariantMap &quota);
    // An answer that knows no total: its used size still reaches a file that knows none either
    // (AccountQuotaFile::writeUsedWithoutTotal), so the monitor shows what the sidebar shows.
    static bool updateUsedWithoutTotal(const QString &account, double usedMB);
    // A sign-in answer of an rsync-protocol account: its total, with the used size already stored
    // when there is one.
    static bool updateQuotaDetailsForRsync(const QString &account, const QVariantMap &quota);

    // The bar's share: round(used / total x 100) in single precision, at most 100; 0 without a total.
    static int percentage(double usedMB, double totalMB);
    // "%@ of %@ used" with both sizes as byte texts.
    static QString usedText(double usedMB, double totalMB);

    // The recalculation CGI's reply: "total:used" in KB once white space is gone.
    struct Recalculation {
        enum Kind { Shown, Unchanged, Ignored } kind = Unchanged;
        double totalMB = 0;
        double usedMB = 0;
        int percent = 0;
    };
    static Recalculation parseRecalculation(const QString &reply);
};
