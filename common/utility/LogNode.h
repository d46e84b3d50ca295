#pragma once

#include <QString>

// One entry of the operation-log index: what ran, when, for whom, with which counts and result,
// and where its session log lies. It renders itself as one XML element "record" for the day's
// record file, which the logs viewers read back.
//
// The engine writes every field; the windowed application's and the monitor's records end after
// `logname` (MainBundle::application() decides).
class LogNode {
public:
    LogNode() = default;

    QString datetime() const { return mDatetime; }
    void setDatetime(const QString &value) { mDatetime = value; }
    QString uname() const { return mUname; }
    void setUname(const QString &value) { mUname = value; }
    QString files() const { return mFiles; }
    void setFiles(const QString &value) { mFiles = value; }
    QString filesinsync() const { return mFilesinsync; }
    void setFilesinsync(const QString &value) { mFilesinsync = value; }
    QString status() const { return mStatus; }
    void setStatus(const QString &value) { mStatus = value; }
    QString duration() const { return mDuration; }
    void setDuration(const QString &value) { mDuration = value; }
    QString optype() const { return mOptype; }
    void setOptype(const QString &value) { mOptype = value; }
    QString content() const { return mContent; }
    void setContent(const QString &value) { mContent = value; }
    QString lpath() const { return mLpath; }
    void setLpath(const QString &value) { mLpath = value; }
    QString logfile() const { return mLogfile; }
    void setLogfile(const QString &value) { mLogfile = value; }
    QString logname() const { return mLogname; }
    void setLogname(const QString &value) { mLogname = value; }
    QString alert() const { return mAlert; }
    void setAlert(const QString &value) { mAlert = value; }
    QString size() const { return mSize; }
    void setSize(const QString &value) { mSize = value; }
    QString backedupfiles() const { return mBackedupfiles; }
    void setBackedupfiles(const QString &value) { mBackedupfiles = value; }
    QString mpc() const { return mMpc; }
    void setMpc(const QString &value) { mMpc = value; }

    // "<record>\n", one tab-indented element per field, "</record>\n". Values go in as they are:
    // the readers of the record files expect them unescaped.
    QString flattenSelfToXML() const;
    // The text of `logfile` + ".summary" (UTF-8); null when it cannot be read.
    QString fetchSummary() const;
    // "Backup" for 1 ... "Local Delete" for 16; null for any other code.
    static QString getOpName(long code);
    // Ten characters of the session log's file name from its second on, with "_cdp" for a
    // continuous backup and "_sync" for a sync; empty for a file name too short to hold them.
    QString getLogName() const;
    bool isSyncNode() const;

    // The operation code as the record carries it: the integer that `optype` starts with, 0 when
    // it starts with none.
    long optypeValue() const;

private:
    QString mDatetime = QStringLiteral("");
    QString mUname = QStringLiteral("");
    QString mFiles = QStringLiteral("");
    QString mFilesinsync = QStringLiteral("");
    QString mStatus = QStringLiteral("");
    QString mDuration = QStringLiteral("");
    QString mOptype = QStringLiteral("");
    QString mContent = QStringLiteral("");
    QString mLpath = QStringLiteral("");
    QString mLogfile = QStringLiteral("");
    QString mLogname = QStringLiteral("");
    QString mAlert = QStringLiteral("");
    QString mSize = QStringLiteral("");
    QString mBackedupfiles = QStringLiteral("");
    QString mMpc = QStringLiteral("");
};
