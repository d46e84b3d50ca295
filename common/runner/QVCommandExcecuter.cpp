#include "common/runner/QVCommandExcecuter.h"

#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/SafeFile.h"
#include "common/runner/PipedChild.h"

#include <QDateTime>
#include <QDir>
#include <QMetaObject>
#include <QObject>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <QFile>

#include <csignal>

namespace {

constexpr qsizetype kOutputFileThreshold = 51200;

QString utf8OrNull(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

} // namespace

QVCommandExcecuter::QVCommandExcecuter() = default;

QVCommandExcecuter::~QVCommandExcecuter()
{
    mStoppedGeneration = mGeneration.load();
    {
        std::lock_guard lock(mLock);
        if (mChild)
            mChild->signal(SIGKILL);
    }
    joinReader();
    if (mFileRun.joinable())
        mFileRun.join();
}

void QVCommandExcecuter::joinReader()
{
    if (mReader.joinable() && mReader.get_id() != std::this_thread::get_id())
        mReader.join();
}

void QVCommandExcecuter::setCommandArguments(const QStringList &arguments)
{
    std::lock_guard lock(mLock);
    mCommandArguments = arguments;
}

QStringList QVCommandExcecuter::commandArguments() const
{
    std::lock_guard lock(mLock);
    return mCommandArguments;
}

void QVCommandExcecuter::setListingPath(const QString &folder)
{
    if (!folder.isNull())
        mListingFolderPath = folder;
}

bool QVCommandExcecuter::isRunning() const
{
    std::lock_guard lock(mLock);
    return mChild && mChild->running();
}

QString QVCommandExcecuter::launchError() const
{
    std::lock_guard lock(mLock);
    return mLaunchError;
}

QString QVCommandExcecuter::outStr() const
{
    std::lock_guard lock(mLock);
    return mOutStr;
}

QString QVCommandExcecuter::errorStr() const
{
    std::lock_guard lock(mLock);
    return mErrorStr;
}

QStringList QVCommandExcecuter::childArguments(bool utf8) const
{
    const QStringList arguments = commandArguments();
    // The argument file holds the rest, one per line; the caller writes it.
    if (utf8 && !arguments.isEmpty())
        return {mCommandString, QStringLiteral("--utf8-cmd=") + arguments.last()};
    return QStringList{mCommandString} + arguments;
}

bool QVCommandExcecuter::startChild(const QStringList &arguments)
{
    auto child = std::make_shared<PipedChild>();
    ChildSpawnOptions options;
    options.arguments = arguments;
    options.environment = mEnvironment;
    options.user = mRunAs;
    QString error;
    const bool started = child->start(options, &error);
    std::lock_guard lock(mLock);
    mChild = started ? child : nullptr;
    mLaunchError =
        started ? QString() : QStringLiteral("%1 could not be started: %2").arg(mCommandString, error);
    mProcessId = started ? qint32(child->processId()) : 0;
    return started;
}

EngineRelaunchRule::Target QVCommandExcecuter::relaunchTarget(int fromEnd) const
{
    return {mVornServerIP, mServerIP, mAccountPort, fromEnd};
}

std::function<qsizetype(bool)> QVCommandExcecuter::argumentLookup() const
{
    return [this](bool port) { return qsizetype(getIndexOfArgVal(port)); };
}

// ---------------------------------------------------------------------------------------------
// Synchronous runs

QString QVCommandExcecuter::excecute(QString *error, qint32 *processId, bool isRetry)
{
    return synchronousRun(error, processId, isRetry, false);
}

QString QVCommandExcecuter::synchronousRun(QString *error, qint32 *processId, bool isRetry, bool forDelete)
{
    if (!isRetry) {
        mRetryCount = 0;
        mStoppedGeneration = 0;
        mGeneration = 0;
    }
    if (!startChild(childArguments(mIsUtf8CommandArg && !forDelete))) {
        // A command that cannot run is a failure the caller sees, never an empty success.
        if (error)
            *error = launchError();
        if (processId)
            *processId = 0;
        return QString();
    }
    std::shared_ptr<PipedChild> child;
    {
        std::lock_guard lock(mLock);
        child = mChild;
    }
    if (processId)
        *processId = mProcessId;
    QByteArray out;
    QByteArray err;
    const int status = child->readToEndAndWait([&](const QByteArray &chunk, bool fromError) {
        (fromError ? err : out).append(chunk);
        if (!fromError && mShowProgress && mDelegate)
            mDelegate->updateProgress(QString::fromUtf8(chunk), *this);
    });
    mLastWaitStatus = status;
    const QString result = utf8OrNull(out);
    if (err.isEmpty())
        return result;
    const QString errorText = QString::fromUtf8(err);
    if (error)
        *error = errorText;
    // A run the caller stopped is not started again.
    const bool stopped = mStoppedGeneration != 0;
    if (!isNetworkError(errorText) || stopped || mRetryCount >= EngineRelaunchRule::kMaximumRelaunches)
        return result;
    ++mRetryCount;
    const std::optional<QStringList> changed = EngineRelaunchRule::relaunchArguments(
        commandArguments(), EngineRelaunchRule::classify(errorText), relaunchTarget(0), argumentLookup());
    if (!changed)
        return result;
    if (error)
        error->clear();
    setCommandArguments(*changed);
    return synchronousRun(error, processId, true, forDelete);
}

// ---------------------------------------------------------------------------------------------
// Background runs

void QVCommandExcecuter::performAsynchronousExecutionFor(qint32 executerType, const QString &listingFolder,
                                                         bool isRetry)
{
    joinReader();
    mExecuterType = executerType;
    if (!isRetry) {
        mRetryCount = 0;
        setListingPath(listingFolder);
    }
    {
        std::lock_guard lock(mLock);
        mOutputCount = 0;
        mOutStr.clear();
        mErrorStr.clear();
        mOutDecoder.clear();
        mErrorDecoder.clear();
    }
    if (!mContext || mContext->thread() != QThread::currentThread())
        mContext = std::make_unique<QObject>();
    const quint64 generation = ++mGeneration;
    QObject *context = mContext.get();
    if (!startChild(childArguments(mIsUtf8CommandArg))) {
        {
            std::lock_guard lock(mLock);
            mErrorStr = mLaunchError;
        }
        QMetaObject::invokeMethod(
            context, [this, generation] { completeBackgroundRun(generation); }, Qt::QueuedConnection);
        return;
    }
    std::shared_ptr<PipedChild> child;
    {
        std::lock_guard lock(mLock);
        child = mChild;
    }
    mReader = std::thread([this, child, context, generation] {
        const int status = child->readToEndAndWait([this](const QByteArray &chunk, bool fromError) {
            if (!fromError) {
                // A talkative engine is slowed a little: 10 ms after every 100th chunk.
                if (appendOutput(chunk) % 100 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return;
            }
            qint32 count = 0;
            {
                std::lock_guard lock(mLock);
                // Each chunk's complete lines, as UTF-8 or, when they are not, as Mac OS Roman.
                mErrorStr += mErrorDecoder.feed(chunk);
                count = ++mOutputCount;
            }
            if (count % 200 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        });
        mLastWaitStatus = status;
        QMetaObject::invokeMethod(
            context, [this, generation] { completeBackgroundRun(generation); }, Qt::QueuedConnection);
    });
}

qint32 QVCommandExcecuter::appendOutput(const QByteArray &chunk)
{
    bool due = false;
    qint32 count = 0;
    {
        std::lock_guard lock(mLock);
        // Whole lines only, so a character cut between two reads is decoded once it is complete.
        mOutStr += mOutDecoder.feed(chunk);
        count = ++mOutputCount;
        due = (mExecuterType == 1 || mExecuterType == 2) && mOutStr.size() >= kOutputFileThreshold;
    }
    // Only this reader adds to the text, so nothing comes between the test and the file.
    if (due)
        wrireOutStrIntoFile();
    return count;
}

bool QVCommandExcecuter::writeOutputFile(const QString &text)
{
    // Readers take the files in name order, so each name sorts after the one before: within one
    // millisecond, after a step back of the clock, or when a reader already took (and removed) a
    // file of the same time, the new file is numbered after the last one.
    QDir().mkpath(mListingFolderPath);
    QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss-zzz"));
    int number = 0;
    if (stamp <= mLastOutputStamp) {
        stamp = mLastOutputStamp;
        number = mLastOutputNumber + 1;
    }
    for (; number < 1000; ++number) {
        const QString name = number == 0 ? stamp : stamp + QStringLiteral("-%1").arg(number, 3, 10, QLatin1Char('0'));
        const SafeFile::Result result = SafeFile::create(QDir(mListingFolderPath).filePath(name), text.toUtf8(), 0600);
        if (result == SafeFile::Result::Exists)
            continue;
        mLastOutputStamp = stamp;
        mLastOutputNumber = number;
        return result == SafeFile::Result::Written;
    }
    return false;
}

void QVCommandExcecuter::wrireOutStrIntoFile()
{
    bool wrote = false;
    {
        std::lock_guard lock(mLock);
        if (mListingFolderPath.isEmpty())
            return;
        QStringList pieces = mOutStr.split(QLatin1Char('\n'));
        QString last = pieces.takeLast();
        if (pieces.isEmpty())
            return;
        if (last.endsWith(QLatin1String("/>")))
            last += QLatin1Char('\n');
        // The complete lines leave the text only once a file holds them.
        wrote = writeOutputFile(pieces.join(QLatin1Char('\n')));
        if (wrote)
            mOutStr = last;
    }
    if (!wrote)
        return;
    // A background run's delegate hears of the file on the thread that started the run.
    if (!mContext) {
        if (mDelegate)
            mDelegate->readOutPut(*this);
        return;
    }
    const quint64 generation = mGeneration;
    QMetaObject::invokeMethod(
        mContext.get(),
        [this, generation] {
            if (mDelegate && generation != mStoppedGeneration)
                mDelegate->readOutPut(*this);
        },
        Qt::QueuedConnection);
}

void QVCommandExcecuter::rewriteArgumentFile(const QStringList &arguments) const
{
    if (arguments.isEmpty())
        return;
    SafeFile::replace(arguments.last(),
                      arguments.mid(0, arguments.size() - 1).join(QLatin1Char('\n')).toUtf8(), 0600);
}

void QVCommandExcecuter::completeBackgroundRun(quint64 generation)
{
    if (generation != mGeneration || generation == mStoppedGeneration)
        return;
    joinReader();
    QString errorText;
    {
        std::lock_guard lock(mLock);
        mOutStr += mOutDecoder.takeRest();
        mErrorStr += mErrorDecoder.takeRest();
        errorText = mErrorStr;
    }
    if (isNetworkError(errorText) && mRetryCount < EngineRelaunchRule::kMaximumRelaunches) {
        ++mRetryCount;
        const std::optional<QStringList> changed = EngineRelaunchRule::relaunchArguments(
            commandArguments(), EngineRelaunchRule::classify(errorText),
            relaunchTarget(mIsUtf8CommandArg ? 1 : 0), argumentLookup());
        if (changed) {
            setCommandArguments(*changed);
            if (mIsUtf8CommandArg)
                rewriteArgumentFile(*changed);
            performAsynchronousExecutionFor(mExecuterType, mListingFolderPath, true);
            if (mDelegate)
                mDelegate->vornTaskRelaunched(*this);
            return;
        }
    }
    QTimer::singleShot(mFinishDelay, mContext.get(), [this, generation] {
        if (mDelegate && generation == mGeneration && generation != mStoppedGeneration)
            mDelegate->vornTaskFinished(*this);
    });
}

// ---------------------------------------------------------------------------------------------
// Stops

void QVCommandExcecuter::stopProcess()
{
    // Marked first, so the end of the run finds it stopped.
    mStoppedGeneration = mGeneration == 0 ? ~quint64(0) : mGeneration.load();
    std::lock_guard lock(mLock);
    if (mChild)
        mChild->signal(SIGTERM);
}

void QVCommandExcecuter::stopProcessForRestore()
{
    std::lock_guard lock(mLock);
    if (mChild)
        mChild->signal(SIGTERM);
}

// ---------------------------------------------------------------------------------------------
// File-based runs and the windowed application's helpers

bool QVCommandExcecuter::isNetworkError(const QString &text)
{
    return EngineRelaunchRule::classify(text) != EngineRelaunchRule::Failure::None;
}

int QVCommandExcecuter::getIndexOfArgVal(bool port) const
{
    const QString wanted = port ? (mAccountPort.isEmpty() ? QString() : QStringLiteral("--port=") + mAccountPort)
                                : defaultUserAtServerValue();
    return int(EngineRelaunchRule::indexOfArgument(commandArguments(), wanted));
}

void QVCommandExcecuter::pause(bool suspend)
{
    std::lock_guard lock(mLock);
    if (!mChild)
        return;
    if (suspend && mChild->running())
        mChild->signal(SIGSTOP);
    else
        mChild->signal(SIGCONT);
}

QString QVCommandExcecuter::executeThumbnailBackup(QString *error, qint32 *processId)
{
    QString standardError;
    const QString output = synchronousRun(&standardError, processId, false, true);
    QString fileText;
    if (mDelegate) {
        const QString errorFile = mDelegate->errorFilePath();
        QByteArray bytes;
        if (!errorFile.isEmpty() &&
            ZPLoggerSupport::readWholeFile(errorFile, &bytes) == ZPLoggerSupport::ReadResult::Read) {
            const QString text = ZPLoggerSupport::decodeUtf8(bytes);
            fileText = text.isNull() ? QString::fromLatin1(bytes) : text;
        }
        // Read once, the files would only pile up beside the log.
        for (const QString &path : {errorFile, mDelegate->outFilePath()})
            if (!path.isEmpty())
                QFile::remove(path);
    }
    QString text = fileText + standardError;
    if (fileText.trimmed().isEmpty())
        text = standardError;
    else if (standardError.trimmed().isEmpty())
        text = fileText;
    if (error && !text.isEmpty())
        *error = text;
    return output;
}

void QVCommandExcecuter::performSynchronousExecutionFor(qint32 executerType, const QString &listingFolder)
{
    if (mFileRun.joinable())
        mFileRun.join();
    mExecuterType = executerType;
    setListingPath(listingFolder);
    {
        std::lock_guard lock(mLock);
        mOutStr.clear();
        mErrorStr.clear();
    }
    mFileRun = std::thread([this] { launchtask(); });
}

void QVCommandExcecuter::launchtask()
{
    if (isRunning())
        return;
    const QStringList arguments = commandArguments();
    if (startChild(childArguments(mIsUtf8CommandArg))) {
        std::shared_ptr<PipedChild> child;
        {
            std::lock_guard lock(mLock);
            child = mChild;
        }
        mLastWaitStatus = child->readToEndAndWait({});
    } else {
        std::lock_guard lock(mLock);
        mErrorStr = mLaunchError;
    }
    readFileOutputs(arguments);
    if (mDelegate)
        mDelegate->vornTaskFinished(*this);
}

void QVCommandExcecuter::readFileOutputs(const QStringList &arguments)
{
    // The child's 9th and 10th arguments name its output and error files after "--o=" and "--e=".
    const auto fileOf = [&arguments](int index) {
        return arguments.size() > index ? arguments.at(index).mid(4) : QString();
    };
    const QString outPath = fileOf(8);
    const QString errPath = fileOf(9);
    constexpr qint64 kPiece = 5242880;
    QFile out(outPath);
    if (!outPath.isEmpty() && out.open(QIODevice::ReadOnly)) {
        const auto decode = [](const QByteArray &bytes) {
            const QString text = utf8OrNull(bytes);
            // Not UTF-8: read byte for byte rather than lose the piece.
            return text.isNull() && !bytes.isEmpty() ? QString::fromLatin1(bytes) : text;
        };
        while (out.size() - out.pos() > kPiece) {
            if (mDelegate && mDelegate->isCanceled())
                break;
            const QString piece = decode(out.read(kPiece));
            {
                std::lock_guard lock(mLock);
                mOutStr += piece;
            }
            if (mExecuterType == 1 || mExecuterType == 2)
                wrireOutStrIntoFile();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const QString rest = decode(out.readAll());
        std::lock_guard lock(mLock);
        mOutStr += rest;
    }
    QFile err(errPath);
    if (!errPath.isEmpty() && err.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromUtf8(err.readAll());
        std::lock_guard lock(mLock);
        mErrorStr += text;
    }
    if (!outPath.isEmpty())
        QFile::remove(outPath);
    if (!errPath.isEmpty())
        QFile::remove(errPath);
}
