#include "common/vorn/VornOperation.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/network/ProxyController.h"
#include "common/utility/ZPSYNCParser.h"

#include <QFile>
#include <QFileInfo>

VornOperation::VornOperation(QObject *parent) : QObject(parent)
{
    mCommandExe.setDelegate(this);
}

VornOperation::~VornOperation()
{
    mCommandExe.setDelegate(nullptr);
    mCommandExe.stopProcess();
    removeRunSecrets();
}

void VornOperation::setProxyObjectWithSettingsFile(const QString &path)
{
    mProxyObject = std::make_unique<ProxyController>(ProxyController::initWithProxyDetailsFilePath(path));
}

QString VornOperation::proxyArgument() const
{
    return mProxyObject ? mProxyObject->proxyArgument() : QString();
}

void VornOperation::trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(text, true);
}

QStringList VornOperation::lines(const QString &text)
{
    QStringList result = text.split(QLatin1Char('\n'));
    for (QString &line : result)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return result;
}

bool VornOperation::parseRecord(const QString &line, DataHandler &record, int columnOption)
{
    return ZPSYNCParser::ParseLineStr(line, &record, columnOption) == 0;
}

bool VornOperation::startEngineRun(int type, QVariantMap details, int executerType, const QString &outputFolder,
                                   QString *error)
{
    return runEngineArguments(buildEngineArguments(type, std::move(details)), executerType, outputFolder, false,
                              error);
}

QStringList VornOperation::buildEngineArguments(int type, QVariantMap details, bool withPrivateKey)
{
    // A new start replaces the previous child and its secrets.
    mCommandExe.stopProcess();
    removeRunSecrets();
    if (mProxyObject)
        details.insert(QStringLiteral("proxyargument"), mProxyObject->proxyArgument());
    mStartedArguments =
        QVSupportFileManager::idFileManager()->getArgumentsForOperationType(type, false, details, withPrivateKey);
    return mStartedArguments;
}

bool VornOperation::runEngineArguments(QStringList arguments, int executerType, const QString &outputFolder,
                                       bool utf8CommandFile, QString *error)
{
    mCommandExe.stopProcess();
    const User *user = User::sharedUser();
    QString port = user->Port();
    if (port.startsWith(QLatin1String("--port=")))
        port = port.mid(7);
    mCommandExe.setCommandString(mExecutorPath);
    mCommandExe.setVornServerIP(user->VornServerIP());
    mCommandExe.setServerIP(user->serverIP());
    mCommandExe.setAccountPort(port);
    // Proxy credentials stay off the command line: the whole list goes into an owner-only file.
    const bool secretProxy =
        !utf8CommandFile && mProxyObject && mProxyObject->proxyArgument().contains(QLatin1Char('@'));
    if (secretProxy) {
        mArgumentsFile = QVSupportFileManager::writeSecretArgumentsFile(arguments);
        if (mArgumentsFile.isEmpty()) {
            removeRunSecrets();
            if (error)
                *error = QStringLiteral("The engine's argument file could not be written");
            return false;
        }
        arguments.append(mArgumentsFile);
    }
    mCommandExe.setIsUtf8Commnd(secretProxy || utf8CommandFile);
    mCommandExe.setCommandArguments(arguments);
    mCommandExe.setDelegate(this);
    mCommandExe.performAsynchronousExecutionFor(executerType, outputFolder);
    return true;
}

void VornOperation::stopEngineRun()
{
    mCommandExe.stopProcess();
    removeRunSecrets();
}

void VornOperation::removeRunSecrets()
{
    if (!mStartedArguments.isEmpty())
        QVSupportFileManager::removeSecretFiles(mStartedArguments);
    if (!mArgumentsFile.isEmpty() &&
        QFileInfo(mArgumentsFile).absolutePath() == QVSupportFileManager::secretFolderPath())
        QFile::remove(mArgumentsFile);
    mArgumentsFile.clear();
}

void VornOperation::vornTaskFinished(QVCommandExcecuter &runner)
{
    removeRunSecrets();
    QString errorText = runner.errorStr();
    // A child that never ran is a failure with its reason, never an empty success.
    mEngineNeverRan = !runner.launchError().isEmpty();
    if (errorText.isEmpty() && mEngineNeverRan)
        errorText = runner.launchError();
    engineRunFinished(runner.outStr(), errorText);
}
