#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QVDatabaseWrapper;

#include <chrono>
#include <functional>
#include <optional>

// Rebuilds the online listing of an older (rsync-type) account from the server's listing: the
// account script prepares the listing and answers it, a presence script says when it is ready, the
// text is parsed folder section by folder section into a new listing, the locally recorded columns
// of the old listing are carried over, and the new file takes the old one's place. A storage-service
// account ("Account Type" YES) is rebuilt from a search of its files instead. The old listing is
// replaced only by a new file that exists and opens, and never by an empty one while it lists
// files; every failure keeps it.
class ListingRebuild {
public:
    struct Timings {
        std::chrono::milliseconds readinessPause{std::chrono::seconds(300)};
        int readinessPasses = 3;
        int presencePolls = 25;
        // A listing request that fails is sent again after this pause, this many times.
        std::chrono::milliseconds listingRetryPause{std::chrono::seconds(180)};
        int listingRetries = 6;
    };
    // One row of the online listing: [stored path, date, size, "NA", "NA", folder flag, "NA", "NA"].
    using RowSink = std::function<void(const QVariantList &row)>;

    // The search of a storage-service account's files below a start path ("/" or "/" and this
    // computer's folder): the search text, one "[" line a file; nothing when the search did not run.
    using VornSearch =
        std::function<std::optional<QString>(const QString &account, const QString &startPath)>;

    // Whether the account (the details' "User Name") is on the older kind of server, whose scripts
    // have no "_long" form.
    using W2Check = std::function<bool(const QString &user)>;

    explicit ListingRebuild(QString account);
    void setTimings(const Timings &timings) { mTimings = timings; }
    void setVornSearch(VornSearch search) { mVornSearch = std::move(search); }
    void setW2Check(W2Check check) { mIsW2Account = std::move(check); }

    // The whole rebuild; true when a new listing was installed.
    bool run();
    // The last reason a run gave up.
    QString failure() const { return mFailure; }

    // ---- The server listing's text, read in pieces ----
    class Parser {
    public:
        explicit Parser(RowSink sink) : mSink(std::move(sink)) {}
        // A piece of the file; bytes that do not decode yet wait for the next piece.
        void feed(const QByteArray &chunk);
        void finish();

    private:
        void sections(const QStringList &texts);
        RowSink mSink;
        QString mRemnant;
        QByteArray mPending;
    };
    // The folder a section header names ("/" with fewer than six "/"-parts).
    static QString folderOfHeader(const QString &header);
    // The folder flag, size, date and name of a file line; nothing for a line that lacks one.
    struct FileLine {
        bool folder = false;
        qint64 size = 0;
        QString date;
        QString name;
    };
    static std::optional<FileLine> parseFileLine(const QString &line);

    // Installs `fresh` as `target`, carrying the old rows' local columns over. False, leaving the
    // target as it was, when the new file is missing or is no listing.
    static bool install(const QString &fresh, const QString &target);

    // ---- The storage-service branch ----
    // Builds the new listing from the search below the start path and installs it.
    bool VornBasedLDBUpdate();
    // The search text of the start path; nothing when it did not run.
    std::optional<QString> runVornSyncForPath(const QString &startPath);
    // Inserts a row for every file line of the search text; the number of rows inserted.
    static qint64 syncSearchTheVornFile(const QString &text, const QString &startPath,
                                        QVDatabaseWrapper &listing);
    // Installs the new listing unless it is empty while the old one lists files.
    bool VornmergeFinalLDBtoLocalLDB(const QString &fresh, qint64 rows);

private:
    // The rebuild's own folder, emptied; null when it cannot be made.
    QString prepareWorkFolder();
    // The new listing's database in the work folder, in a transaction; false (the folder gone)
    // when it cannot be made.
    bool startNewListing(QVDatabaseWrapper &fresh, const QString &work);
    QString onlineListing() const;
    // "Is listing done for recalculate" YES and "Login Date" now, after an install.
    void markInstalled();
    std::optional<QByteArray> post(const QString &script, const QByteArray &body);
    // The listing request, sent again after a failure up to the retry limit; nothing when every
    // attempt failed.
    std::optional<QByteArray> sendListingRequest(const QString &host, const QByteArray &form, bool w2);
    // Whether the service reports the listing as started: both presence numbers asked on each pass.
    bool checkForListingInitiation(const QString &host);
    // Waits until the listing file is ready (the second presence number).
    bool ready(const QString &host);

    QString mAccount;
    Timings mTimings;
    VornSearch mVornSearch;
    W2Check mIsW2Account;
    bool mIsInvalidAccount = false;
    QString mFailure;
};
