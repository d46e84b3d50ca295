#pragma once

#include "standins/qvornutil/QvornArguments.h"
#include "standins/qvornutil/QvornLineWriter.h"
#include "standins/qvornutil/QvornRun.h"

#include <QString>

#include <memory>

// The checksum run of dedup accounts ("--create-chk"): one result line per listed path,
//   "path:checksum$mtime$size$fileSeekId$folderSeekId$fullPathSeekId"
// with the modification time in seconds since 1970 and the size zero-padded to 20 digits. The
// checksum is the content digest the uploads report ("NA" with "--no-checksum", for files above
// "--size-limit", for what is no regular file and for a file it cannot read, which also gets an
// error line); the seek identifiers follow from the server root and the path, so one path always
// gets the same ones. A file that is gone gets an error line and no result line.
class QvornDedupChecksum : public QvornRun {
public:
    explicit QvornDedupChecksum(QvornArguments arguments);
    int run();

    static QString seekId(const QString &text);
    // The file-index query: the stand-in service keeps no change journal, so the answer names no
    // changed file, the asked index as the newest and one fixed re-creation time of the account
    // database (a first check of an account therefore resets its statuses, as after a re-creation).
    static int fileIndexAnswer(const QvornArguments &arguments);
    static const QString kRecreateTime;

private:
    void checksumOne(const QString &path);

    std::unique_ptr<QvornLineWriter> mOut;
    std::unique_ptr<QvornLineWriter> mErr;
};
