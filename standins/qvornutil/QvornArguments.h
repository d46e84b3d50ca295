#pragma once

#include <QString>
#include <QStringList>

// The engine's command line: options in "--name=value" and "--flag" forms and two positional
// places, the source and the destination, one of them remote. "--utf8-cmd=FILE" stands for the
// arguments written one per line into FILE.
struct QvornArguments {
    QString filesFrom;
    QString outputFile;
    QString errorFile;
    QString errorLogFile; // "--errlog-from": a copy of every error line
    QString bandwidthFile;
    QString privateKeyFile;
    QString passwordFile;
    QString tempDir;
    QString portableDestination;
    QString cancelFile;
    QString nickName;
    QString deviceId;
    QString proxy;
    QString snapshotEndDate; // microseconds since 1970
    QString snapshotStartDate;
    int timeoutSeconds = 0; // 0: wait as long as it takes
    int port = -1;
    int defLocal = -1;
    int searchCriteria = -1;   // "--search-criteria": accepted, the search is the same
    int previousVersions = -1; // "--prv-versions=N": each file at its N-th version before the newest
    int folderRowId = -1;      // "--fld-rowid": folders of a paged search start after this row id
    bool relative = false;
    bool noRelative = false;
    bool addProgress = false;
    bool trash = false;
    bool xmlOutput = false;
    bool encode = false;
    bool noVersions = false;
    bool encryptedFileOption = false;
    bool portable = false;
    bool type = false;
    bool seekId = false;
    bool maskName = false;
    bool createLink = false;
    // The checksum check of dedup accounts ("--dedup-check"): a listed file whose checksum the
    // account holds is linked to that content and answered "SUCCESS", the others "FAILURE".
    bool dedupCheck = false;
    // The modification-date check ("--mdt-check"): "SUCCESS" for a listed file the account holds
    // at its path with the same date and size, "FAILURE" for the others.
    bool mdtCheck = false;
    bool verbose = false;
    // "-n" with "-r": the dry run of an rsync account, a listing of the remote place and no
    // transfer; one remote place and nothing else.
    bool dryRun = false;
    // "-j" (engine one) and "-J" (engine two): the size run of an rsync account's backup list. It
    // sends nothing and writes, next to its "--files-from" list, the entries it would send whole
    // and in part and their byte count, into files made ready for it.
    bool sizeRunA = false;
    bool sizeRunB = false;
    bool recursive = false;
    bool backupLog = false;     // uploads of session logs and records; nothing changes here
    bool thumbnail = false;     // thumbnail uploads: kept beside their file, out of listings
    bool search = false;        // "--search": list the files at or below the remote place
    bool snapshot = false;      // "--snap-shot2": the same, as the account stood at the end date
    bool filesOnly = false;     // "--file": no folder lines
    bool caseSensitive = false; // "--case": a name pattern matches in its own case only
    bool all = false;           // "--all": accepted with snapshots
    // One folder's children: "--auth-list" (dedup devices, trash), "--auth-list2", and
    // "--snap-shot2" without "--all" (the folder as it stood at the end date).
    bool authList = false;
    bool authList2 = false;
    // The checksum run of dedup accounts ("--create-chk"): one result line per listed file.
    bool createChecksum = false;
    bool noChecksum = false; // "--no-checksum": the data of each file without its checksum
    QString serverRoot;
    qint64 sizeLimit = -1; // "--size-limit": larger files get no checksum
    // The file-index query of dedup accounts ("--app-index64" with "--file-index64=").
    bool appIndex = false;
    QString fileIndex;
    // The dedup search ("--dedup-search", the repository with "--dedup-search2"): rows after
    // "--rowid=", at most "--limit=". "--dedup-search3" (with "--search3") is the whole account
    // database in one run, from its first row.
    bool dedupSearch = false;
    bool dedupRepository = false;
    bool dedupWholeAccount = false;
    QString rowId;
    int limit = -1;
    bool fileIndexLast = false; // "--fileindex-last": the account's last file index
    // The delete run ("--delete-items"): every listed path leaves the account (to its trash).
    bool deleteItems = false;
    // "--empty-trash" / "--deletefrom-trash": every listed path leaves the trash for good.
    bool emptyTrash = false;
    bool deleteFromTrash = false;
    // The account runs that name one remote place: the quota ("--get-quota", "--quota-fromfile"),
    // an item's properties, a folder's size ("--get-size", or "--folder-size" in a snapshot), a
    // file's versions ("--version-info").
    bool getQuota = false;
    bool quotaFromFile = false;
    bool properties = false;
    bool getSize = false;
    bool folderSize = false;
    bool versionInfo = false;
    bool dbType = false;
    // The speed test ("--trf-uprate" / "--trf-downrate"): a timed payload to or from the service,
    // answered with one line {trf_type, trf_rate}.
    bool trfUpRate = false;
    bool trfDownRate = false;
    // "--nick-update": the device of "--device-id=" takes the name of "--nick-name=" in the service.
    bool nickUpdate = false;
    // "--create-bucket": registers this computer ("--uid=") as a new device of the account under
    // "--nick-name=".
    bool createBucket = false;
    // "--link-bucket": this computer ("--uid=") takes over the account's device "--device-id=",
    // given wrapped as "0r4t<id>6m9p"; the device keeps its data and takes "--nick-name=".
    bool linkBucket = false;
    QString uid;
    bool listDevice = false; // "--list-device": the account's computers
    // The list runs: a rename list of "--O="/"--N=" lines ("--rename2"), the trash items to put
    // back where they were ("--moveto-original").
    bool rename = false;
    bool moveToOriginal = false;
    // The re-index of a local device ("--drovikdb-recreate"): one line per file the device holds
    // below "--portable-dest=", read from the device alone. "--user=" names the account.
    bool drovikdbRecreate = false;
    QString user;
    // "--string-encode=" with "--out-file=": encode one secret into the file and stop.
    QString stringEncode;
    QString outFile;
    QStringList positionals;
    // The rsync-style options, in their order; the rsync front hands them on to rsync.
    QStringList rsyncOptions;
    QString error; // set when the command line is not usable

    bool isValid() const { return error.isEmpty(); }
    bool isDryRunListing() const { return dryRun && positionals.size() == 1; }
    bool isSizeRun() const { return sizeRunA || sizeRunB; }
    bool isFolderListing() const
    {
        return authList || authList2 || (snapshot && !all && !search && !folderSize);
    }
    bool isSearch() const { return (search || snapshot) && !folderSize && !isFolderListing(); }
    bool isTrashDelete() const { return emptyTrash || deleteFromTrash; }
    bool isDelete() const { return deleteItems || isTrashDelete(); }
    bool isQuota() const { return getQuota || quotaFromFile; }
    // Runs that read one remote place and no list.
    bool isAccountQuery() const
    {
        return isQuota() || properties || getSize || folderSize || versionInfo || dbType || trfUpRate || trfDownRate ||
               nickUpdate || listDevice || createBucket || linkBucket;
    }
    // rsync's rule for lists: names keep their folders unless "--no-relative" says otherwise.
    bool isRelative() const { return !noRelative; }

    static QvornArguments parse(const QStringList &arguments);
    // Replaces every "--utf8-cmd=FILE" by the lines of FILE (UTF-8, "\n"-separated, empty lines
    // dropped).
    static QStringList expand(const QStringList &arguments, QString *error);
};
