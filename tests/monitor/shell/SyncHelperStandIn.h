#pragma once

#include "tests/support/RecordingEnginePeer.h"

#include "common/platform/MessageSendingModule.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace monitortest {

// The sync helper's stand-in serving this user over named ports in a private folder; it journals
// every message it gets, and `send` makes it send one to the monitor.
class SyncHelperStandIn {
public:
    static QString executable()
    {
        const QByteArray build = qgetenv("ZP_BUILD_DIR");
        return (build.isEmpty() ? QStringLiteral(ZP_BUILD_DIR_DEFAULT) : QString::fromLocal8Bit(build)) +
               QStringLiteral("/bin/synchelper");
    }
    static bool isBuilt() { return QFileInfo::exists(executable()); }

    ~SyncHelperStandIn()
    {
        if (mHelper.state() != QProcess::NotRunning) {
            mHelper.kill();
            mHelper.waitForFinished();
        }
    }
    bool start(const QString &journalFolder)
    {
        if (!mPorts.isValid())
            return false;
        QFile::setPermissions(mPorts.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        mJournal = journalFolder + QStringLiteral("/helper-journal.txt");
        mHelper.setProgram(executable());
        mHelper.setArguments({QStringLiteral("serve"), QStringLiteral("--user"),
                              MessageSendingModule::currentUserName(), QStringLiteral("--machine-id"),
                              ZPUtilityBase::syncLinkMachineID(), QStringLiteral("--journal"), mJournal,
                              QStringLiteral("--folder"), mPorts.path()});
        mHelper.start();
        return mHelper.waitForReadyRead(10000);
    }
    QString portFolder() const { return mPorts.path(); }
    QStringList journalLines() const
    {
        QFile file(mJournal);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool journalHas(const QString &prefix) const
    {
        return RecordingEnginePeer::waitFor([&] {
            for (const QString &line : journalLines())
                if (line.startsWith(prefix))
                    return true;
            return false;
        });
    }
    int send(int code, const QString &payload) const
    {
        return QProcess::execute(
            executable(), {QStringLiteral("send"), QStringLiteral("--user"),
                           MessageSendingModule::currentUserName(), QStringLiteral("--machine-id"),
                           ZPUtilityBase::syncLinkMachineID(), QStringLiteral("--code"), QString::number(code),
                           QStringLiteral("--payload"), payload, QStringLiteral("--folder"), mPorts.path()});
    }

private:
    QTemporaryDir mPorts;
    QString mJournal;
    QProcess mHelper;
};

} // namespace monitortest
