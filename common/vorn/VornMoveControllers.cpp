#include "common/vorn/VornMoveControllers.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/utility/PutBackData.h"
#include "common/utility/RenameHandlerData.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/vorn/VornListFiles.h"

#include <QFile>
#include <QMetaObject>
#include <QPointer>

namespace {

enum EngineType { PutBack = 6, Rename = 23 };

const QLatin1String kCompanions[] = {QLatin1String("_THINT"), QLatin1String("_THSML"), QLatin1String("_THTIN"),
                                     QLatin1String("_THVID")};

bool isCompanion(const QString &name)
{
    for (const QLatin1String suffix : kCompanions)
        if (name.endsWith(suffix))
            return true;
    return false;
}

QString viewMessage(const QString &text)
{
    return text.contains(QLatin1String("password mismatch"), Qt::CaseInsensitive)
               ? QStringLiteral("Password mismatch")
               : text;
}

QString listFolder(const QString &kind)
{
    return QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::UserFolder) +
           QStringLiteral("/Operation/") + kind;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Rename

QVRenameController::QVRenameController(QObject *parent) : VornOperation(parent) {}

QStringList QVRenameController::renameLines(const QVariantList &items, QVariantList *unlistable)
{
    QStringList lines;
    for (const QVariant &value : items) {
        const QVariantMap item = value.toMap();
        const QString from = item.value(QStringLiteral("OriginalPath")).toString();
        const QString to = item.value(QStringLiteral("RenamedPath")).toString();
        if (VornListFiles::isUnlistable(from) || VornListFiles::isUnlistable(to)) {
            if (unlistable)
                unlistable->append(item);
            continue;
        }
        lines += {QStringLiteral("--O=") + from, QStringLiteral("--N=") + to};
        const bool video = ZPUtilityBase::isSupportedImageFileIsVideoFile(from, true);
        const bool image = video || ZPUtilityBase::isSupportedImageFileIsVideoFile(from, false);
        if (!image)
            continue;
        for (const QLatin1String suffix : kCompanions) {
            if (suffix == QLatin1String("_THVID") && !video)
                continue;
            lines += {QStringLiteral("--O=") + from + suffix, QStringLiteral("--N=") + to + suffix};
        }
    }
    return lines;
}

void QVRenameController::startRenameWithPaths(const QVariantList &items)
{
    QVariantList unlistable;
    const QStringList lines = renameLines(items, &unlistable);
    // Names a one-per-line list cannot carry fail alone, before any list is written.
    for (const QVariant &value : unlistable) {
        const QVariantMap item = value.toMap();
        if (mDelegateObj)
            mDelegateObj->renameDidReceiveErrors(QStringLiteral("The name cannot be used"),
                                                 item.value(QStringLiteral("OriginalPath")).toString(),
                                                 item.value(QStringLiteral("RenamedPath")).toString(), *this);
    }
    if (lines.isEmpty()) {
        if (!unlistable.isEmpty() && mDelegateObj) {
            mDelegateObj->renameDidFailWithError(QString(), *this);
            mDelegateObj->renameDiDFinish(*this);
        }
        return;
    }
    QString error;
    mRenameFileListPath =
        VornListFiles::writeUnique(listFolder(QStringLiteral("Rename")), QStringLiteral("QuarvelRenameList"),
                                   lines, &error);
    if (mRenameFileListPath.isEmpty()) {
        trace(error);
        if (mDelegateObj) {
            mDelegateObj->renameDidFailWithError(error, *this, lines.first());
            mDelegateObj->renameDiDFinish(*this);
        }
        return;
    }
    startRename();
}

void QVRenameController::startRename()
{
    setRunningState(true);
    if (mDelegateObj)
        mDelegateObj->renameDidStart(*this);
    QVariantMap details{{QStringLiteral("filesfrom"), mRenameFileListPath}};
    if (ZPUtilityBase::isDedupServer())
        details.insert(QStringLiteral("deviceid"), mDeviceId);
    QString error;
    if (!startEngineRun(Rename, details, 3, QString(), &error))
        engineRunFinished(QString(), QStringLiteral("qvorn error: ") + error);
}

void QVRenameController::engineRunFinished(const QString &outText, const QString &errorText)
{
    if (errorText.contains(QLatin1String("qvorn error:")) || outText.contains(QLatin1String("qvorn error:"))) {
        QString first;
        QFile list(mRenameFileListPath);
        if (list.open(QIODevice::ReadOnly))
            first = QString::fromUtf8(list.readAll()).section(QLatin1Char('\n'), 0, 0);
        list.remove();
        setRunningState(false);
        if (mDelegateObj) {
            mDelegateObj->renameDidFailWithError(viewMessage(errorText), *this, first);
            mDelegateObj->renameDiDFinish(*this);
        }
        return;
    }
    QString runError = errorText;
    bool failed = false;
    RenameHandlerData record;
    for (const QString &line : lines(outText + QLatin1Char('\n') + errorText)) {
        if (!parseRecord(line, record, 10) || isCompanion(record.oldName()))
            continue;
        const QString status = record.operationStatus().toLower();
        if (status == QLatin1String("success")) {
            if (mDelegateObj)
                mDelegateObj->renameDidReceiveData(record.oldName(), record.newName());
        } else if (status == QLatin1String("failed")) {
            failed = true;
            if (mDelegateObj)
                mDelegateObj->renameDidReceiveErrors(record.errDesc(), record.oldName(), record.newName(), *this);
        } else {
            failed = true;
            runError += line;
        }
    }
    QFile::remove(mRenameFileListPath);
    if (mDelegateObj) {
        if (failed)
            mDelegateObj->renameDidFailWithError(viewMessage(runError), *this);
        else
            mDelegateObj->renameDidFinishSuccessfully(*this);
    }
    finishRun();
}

void QVRenameController::finishRun()
{
    setRunningState(false);
    if (mDelegateObj)
        mDelegateObj->renameDiDFinish(*this);
}

// ---------------------------------------------------------------------------------------------
// Put back

VornMoveToOriginalController::VornMoveToOriginalController(QObject *parent) : VornOperation(parent) {}

void VornMoveToOriginalController::moveFilesToOriginalLocation()
{
    QStringList items;
    for (const QString &item : std::as_const(mFilesArray)) {
        if (VornListFiles::isUnlistable(item)) {
            trace(QStringLiteral("A trash item whose name holds a line break is not put back"));
            continue;
        }
        items.append(item);
    }
    QString error;
    mListPath = VornListFiles::writeUnique(listFolder(QStringLiteral("PutBack")), QStringLiteral("MoveFiles"), items,
                                           &error);
    if (mListPath.isEmpty()) {
        QPointer<VornMoveToOriginalController> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, error] {
                if (self)
                    self->fail(error);
            },
            Qt::QueuedConnection);
        return;
    }
    QVariantMap details{{QStringLiteral("filesfrom"), mListPath}};
    if (ZPUtilityBase::isDedupServer())
        details.insert(QStringLiteral("deviceid"), mDelegateObj ? mDelegateObj->restoreDeviceId() : QString());
    const QStringList arguments = buildEngineArguments(PutBack, details, !User::sharedUser()->isDefaultKey());
    if (!runEngineArguments(arguments, 0, QString(), false, &error))
        engineRunFinished(QString(), QStringLiteral("ERROR: ") + error);
}

QVariantMap VornMoveToOriginalController::answerFor(const QStringList &outputLines)
{
    QVariantMap answer;
    PutBackData record;
    int number = 0;
    for (const QString &line : outputLines) {
        if (!parseRecord(line, record, 3))
            continue;
        if (!record.op().isNull() && !record.fname().isNull())
            answer.insert(record.op() + QString::number(number), record.fname());
        ++number;
    }
    return answer;
}

void VornMoveToOriginalController::engineRunFinished(const QString &outText, const QString &errorText)
{
    trace(QStringLiteral("\noutput = %1 , error= %2\n").arg(outText, errorText));
    if (!mListPath.isEmpty()) {
        QFile::remove(mListPath);
        mListPath.clear();
    }
    QStringList outLines;
    for (const QString &line : lines(outText))
        if (!line.isEmpty())
            outLines.append(line);
    if (!outLines.isEmpty()) {
        const QVariantMap answer = answerFor(outLines);
        if (answer.isEmpty() && outLines.first().contains(QLatin1String("ERROR"), Qt::CaseInsensitive)) {
            fail(errorText.isEmpty() ? outLines.first() : errorText);
            return;
        }
        if (errorText.contains(QLatin1String("ERROR"), Qt::CaseInsensitive)) {
            fail(errorText);
            return;
        }
        if (mDelegateObj)
            mDelegateObj->MoveToOriginalFinishSuccessfully(*this, answer);
        return;
    }
    if (!errorText.isEmpty()) {
        fail(errorText);
        return;
    }
    // Nothing said either way is no success: nothing is known to be back. The view still hears of
    // the end, as a failure, so it does not wait on.
    trace(QStringLiteral("Put back ended without output or error"));
    fail(QStringLiteral("The server gave no answer."));
}

void VornMoveToOriginalController::fail(const QString &message)
{
    if (!mDelegateObj) {
        trace(QStringLiteral("no delegate object"));
        return;
    }
    mDelegateObj->MoveToOriginalDidFailWithError(viewMessage(message), *this);
}
