#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The checksum flow of a type-1 dedup account's online backup on the older path: pages of up to
// 1,000 checksums go to the engine's checksum check ("--dedup-check"); a checksum the server holds
// becomes links to every local file with it (slices of 1,000 files, at most two link runs at once),
// the others are uploaded by the two engines, handed over to the list writer in lots of 1,900.
// The engine input line is the dedup line of the list files.
namespace LegacyChecksumCheck {

constexpr int kPageSize = 1000;
constexpr int kLinkSlice = 1000;
constexpr int kLinkQueueWidth = 2;
constexpr int kHandOver = 1900; // twice the online list size

struct Account {
    QString portArgument;         // "--port=..."
    QString user;                 // lower-cased in the target
    QString serverIP;
    QString passwordFileArgument; // "--password-file=<owner-only file>"
    QString privateKeyArgument;   // "--pvt-key=<owner-only file>", or empty
};

// The 9 arguments of a checksum check or a link run (without the executable; an absent key file
// leaves its element out).
QStringList arguments(const Account &account, const QString &input, const QString &output, const QString &error);

// Engine input lines of file records ("FILE_PATH", "CHECKSUM_VALUE", "CHECKSUM_FILELMD",
// "FILE_SIZE" and the three seek identifiers), joined by "\n".
QString inputText(const QList<QVariantMap> &records);

struct Response {
    QList<QVariantMap> uploads;  // "FAILURE": the server lacks the content
    QList<QVariantMap> existing; // "SUCCESS": linked or held, counted in sync
};
// An engine response: lines of at least 76 characters with a file name and a checksum.
Response parseResponse(const QString &output);

// The records of a link batch cut into runs of at most 1,000.
QList<QList<QVariantMap>> linkSlices(const QList<QVariantMap> &records);

// Paging's hand-over rule: the pending uploads go to the list writer once they reach 1,900, and
// whatever is left once the pages are done.
class PendingUploads {
public:
    // The records to hand over now (empty when the lot is not full yet).
    QList<QVariantMap> add(const QList<QVariantMap> &records);
    QList<QVariantMap> takeRest() { return std::exchange(mPending, {}); }
    qsizetype size() const { return mPending.size(); }

private:
    QList<QVariantMap> mPending;
};

} // namespace LegacyChecksumCheck
