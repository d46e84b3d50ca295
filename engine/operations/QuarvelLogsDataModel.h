#pragma once

#include <QString>

#include <atomic>

// The texts and flags one operation's logs are made of. The logs controller fills it while the
// operation starts, runs and ends and composes every report from it; the scheduler fills one for
// a skipped scheduled job, and the operation controllers set the power-off flag.
class QuarvelLogsDataModel {
public:
    QString profile() const { return mProfile; }
    void setProfile(const QString &value) { mProfile = value; }
    QString status() const { return mStatus; }
    void setStatus(const QString &value) { mStatus = value; }
    qint64 statusCode() const { return mStatusCode; }
    void setStatusCode(qint64 value) { mStatusCode = value; }
    QString finalStatusStr() const { return mFinalStatusStr; }
    void setFinalStatusStr(const QString &value) { mFinalStatusStr = value; }
    QString startTime() const { return mStartTime; }
    void setStartTime(const QString &value) { mStartTime = value; }
    QString endTime() const { return mEndTime; }
    void setEndTime(const QString &value) { mEndTime = value; }
    QString pathForDetailsLogFile() const { return mPathForDetailsLogFile; }
    void setPathForDetailsLogFile(const QString &value) { mPathForDetailsLogFile = value; }
    QString operationDetailName() const { return mOperationDetailName; }
    void setOperationDetailName(const QString &value) { mOperationDetailName = value; }
    QString operationTypeName() const { return mOperationTypeName; }
    void setOperationTypeName(const QString &value) { mOperationTypeName = value; }
    QString isIntOrSchForBackupStr() const { return mIsIntOrSchForBackupStr; }
    void setIsIntOrSchForBackupStr(const QString &value) { mIsIntOrSchForBackupStr = value; }
    QString opLocation() const { return mOpLocation; }
    void setOpLocation(const QString &value) { mOpLocation = value; }
    QString dataSetcontent() const { return mDataSetcontent; }
    void setDataSetcontent(const QString &value) { mDataSetcontent = value; }
    QString fileCountInfoStr() const { return mFileCountInfoStr; }
    void setFileCountInfoStr(const QString &value) { mFileCountInfoStr = value; }
    QString opExtraData() const { return mOpExtraData; }
    void setOpExtraData(const QString &value) { mOpExtraData = value; }
    QString errorStr() const { return mErrorStr; }
    void setErrorStr(const QString &value) { mErrorStr = value; }
    QString scheduleEmailLogString() const { return mScheduleEmailLogString; }
    void setScheduleEmailLogString(const QString &value) { mScheduleEmailLogString = value; }
    qint64 opCode() const { return mOpCode; }
    void setOpCode(qint64 value) { mOpCode = value; }
    bool isPowerOffAfterScheduleJobCompletion() const { return mIsPowerOffAfterScheduleJobCompletion; }
    void setIsPowerOffAfterScheduleJobCompletion(bool value)
    {
        mIsPowerOffAfterScheduleJobCompletion = value;
    }
    // 0 a normal run; 1 a scheduled job skipped because an interactive operation of the same kind
    // runs; 5 a scheduled job skipped for another reason.
    qint32 LogsUpdateType() const { return mLogsUpdateType; }
    void setLogsUpdateType(qint32 value) { mLogsUpdateType = value; }

private:
    QString mProfile;
    QString mStatus = QStringLiteral("");
    qint64 mStatusCode = 0;
    QString mFinalStatusStr = QStringLiteral("");
    QString mStartTime = QStringLiteral("");
    QString mEndTime;
    QString mPathForDetailsLogFile;
    QString mOperationDetailName = QStringLiteral("");
    QString mOperationTypeName = QStringLiteral("");
    QString mIsIntOrSchForBackupStr = QStringLiteral("");
    QString mOpLocation = QStringLiteral("");
    QString mDataSetcontent = QStringLiteral("");
    QString mFileCountInfoStr = QStringLiteral("");
    QString mOpExtraData = QStringLiteral("");
    QString mErrorStr = QStringLiteral("");
    QString mScheduleEmailLogString = QStringLiteral("");
    qint64 mOpCode = 0;
    // Set by the operation controller while the logs read it.
    std::atomic<bool> mIsPowerOffAfterScheduleJobCompletion{false};
    std::atomic<qint32> mLogsUpdateType{0};
};
