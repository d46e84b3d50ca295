#pragma once

#include "common/foundation/BackupCore.h"

#include <QDateTime>

#include <functional>

namespace app {

// The windowed application's uploader (BackupCore): thumbnails, image-metadata lists and session
// logs go into the account, or to a local drive in portable mode, by one run of the transfer
// engine, which writes its output and errors to files of the run ("--o=", "--e=") beside the
// error log. Storage-service runs always pass "--encode" and the password file.
class AppBackup : public BackupCore {
public:
    using BackupCore::BackupCore;
    ~AppBackup() override;

    // An image-metadata update: keeps "--attrib-ornt2" and leaves out the base folder,
    // "--relative" and "--add-progress".
    void setshouldUpdateIMD(bool value) { mShouldUpdateIMD = value; }
    bool shouldUpdateIMD() const { return mShouldUpdateIMD; }
    // A Time Machine backup: no "--backup-log", "--thumbnail" or "--attrib-ornt2".
    void setTimeMachineBackup(bool value) { mTimeMachineBackup = value; }
    bool isTimeMachineBackup() const { return mTimeMachineBackup; }
    // Where the date in the names of the output and error files comes from; tests fix it.
    void setClock(std::function<QDateTime()> clock) { mClock = std::move(clock); }

protected:
    QStringList buildArguments(const QString &listFile, const QString &serverPath) override;
    // The engine's error and output files of the run, named in its arguments.
    RunFiles runFiles() const override { return {mRunErrorFile, mRunOutputFile}; }
    void afterRun(const QString &output) override;
    // The application runs as the signed-in user: its secrets go into that user's own secret
    // folder, never the machine's state folder, which only root may write.
    QString runSecretsParent() const override;

private:
    QStringList storageArguments(const QString &listFile, bool portable);
    QStringList rsyncArguments(const QString &listFile) const;
    void removeRunFiles();

    bool mShouldUpdateIMD = false;
    bool mTimeMachineBackup = false;
    std::function<QDateTime()> mClock;
    QString mRunOutputFile;
    QString mRunErrorFile;
};

} // namespace app
