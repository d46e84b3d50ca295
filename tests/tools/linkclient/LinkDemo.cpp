#include "tests/tools/linkclient/LinkDemo.h"

#include "tests/support/FileTree.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace {

QByteArray digestOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

} // namespace

LinkDemo::LinkDemo(QString folder, QString binDir)
    : mWorld({std::move(folder), std::move(binDir), QStringLiteral("demo"), QStringLiteral("demo-password"),
              QStringLiteral("DemoMachine"), {}}),
      mOut(stdout)
{
}

int LinkDemo::run()
{
    mOut << "Demo folder: " << mWorld.folder() << Qt::endl;
    if (!startWorld())
        return 2;
    if (!backUp() || !restore())
        return 1;
    return compareRestored() ? 0 : 1;
}

int LinkDemo::serve()
{
    if (!startWorld())
        return 2;
    mOut << "port-file=" << mWorld.tableValue(QStringLiteral("TCPPortFile")) << Qt::endl;
    mOut << "profile=" << mWorld.profile() << Qt::endl;
    mOut << "account=" << mWorld.user() << Qt::endl;
    mOut << "password=" << mWorld.password() << Qt::endl;
    return 0;
}

bool LinkDemo::startWorld()
{
    if (const QString error = mWorld.prepare(); !error.isEmpty()) {
        mOut << "The demo world could not be made: " << error << Qt::endl;
        return false;
    }
    mOut << "Stand-in service on 127.0.0.1:" << mWorld.servicePort() << " (retried transfers on "
         << mWorld.retryPort() << ")" << Qt::endl;
    mOut << "Demo account \"" << mWorld.user() << "\" made on the stand-in service." << Qt::endl;
    makeSample();
    if (const QString error = mWorld.startEngine(); !error.isEmpty()) {
        mOut << "The engine could not be used: " << error << Qt::endl;
        return false;
    }
    mOut << "Engine (process " << mWorld.enginePid() << ") serves its local link on 127.0.0.1:"
         << mWorld.enginePort() << Qt::endl;
    return true;
}

void LinkDemo::makeSample()
{
    mSample = mWorld.home() + QStringLiteral("/Documents/Sample");
    mRestored = mWorld.path(QStringLiteral("restored"));
    StandinWorld::writeFile(mSample + QStringLiteral("/Notes/read me.txt"), "A sample folder, backed up and restored.\n");
    StandinWorld::writeFile(mSample + QStringLiteral("/Notes/Grüße.txt"), "Non-ASCII names travel too.\n");
    StandinWorld::writeFile(mSample + QStringLiteral("/Reports/2026/q4 \"final\".csv"), "quarter,total\nq4,42\n");
    QByteArray binary;
    for (int i = 0; i < 300000; ++i)
        binary.append(char((i * 7919) & 0xff));
    StandinWorld::writeFile(mSample + QStringLiteral("/Pictures/photo.raw"), binary);
    mWorld.writeBackupSet({mSample});
    mOut << "Sample folder: " << mSample << " (" << FileTree::below(mSample, digestOf).size() << " files)"
         << Qt::endl;
}

QVariantMap LinkDemo::runOperation(const QString &title, const QVariantMap &request)
{
    mOut << Qt::endl << title << Qt::endl;
    if (!mWorld.client().send(QStringLiteral("clientCoreOperation"), request)) {
        mOut << "  the request could not be sent: " << mWorld.client().errorString() << Qt::endl;
        return {};
    }
    QVariantMap completion;
    const bool done = mWorld.client().waitFor(
        [&](const QVariantMap &frame) {
            const std::optional<QVariantMap> done = LinkClient::completionOf(frame);
            if (done)
                completion = *done;
            return done.has_value();
        },
        10 * 60 * 1000,
        [&](const QVariantMap &frame) {
            const QVariantMap progress = LinkClient::progressOf(frame);
            if (progress.isEmpty())
                return;
            const QVariantMap data = progress.value(QStringLiteral("operationData")).toMap();
            switch (progress.value(QStringLiteral("progressType")).toInt()) {
            case 0:
                mOut << "  started" << Qt::endl;
                break;
            case 1: {
                const QVariantMap file = data.value(QStringLiteral("progressData")).toMap();
                const QString name =
                    file.value(QStringLiteral("filename"), file.value(QStringLiteral("fileName"))).toString();
                if (!name.isEmpty())
                    mOut << "  file " << name << Qt::endl;
                break;
            }
            case 2:
                mOut << "  every list handed to the transfer engine" << Qt::endl;
                break;
            case 3:
                mOut << "  retrying" << Qt::endl;
                break;
            default:
                break;
            }
        });
    if (!done) {
        mOut << "  no completion arrived." << Qt::endl;
        return {};
    }
    static const char *const statuses[] = {"success", "failure", "cancelled"};
    const int status = completion.value(QStringLiteral("completionStatus")).toInt();
    mOut << "  completed: " << (status >= 0 && status <= 2 ? statuses[status] : "unknown") << Qt::endl;
    const QVariantMap stats = completion.value(QStringLiteral("statsData")).toMap();
    for (auto it = stats.cbegin(); it != stats.cend(); ++it)
        mOut << "    " << it.key() << ": " << it.value().toString() << Qt::endl;
    return completion;
}

bool LinkDemo::backUp()
{
    const QVariantMap done = runOperation(QStringLiteral("Backing up the sample folder"), mWorld.details(0, 0, {}));
    return !done.isEmpty() && done.value(QStringLiteral("completionStatus")).toInt() == 0;
}

bool LinkDemo::restore()
{
    mWorld.writeRestoreSet(mSample);
    const QVariantMap request = mWorld.details(2, 2, {{QStringLiteral("restoreLocation"), mRestored}});
    const QVariantMap done = runOperation(QStringLiteral("Restoring it into ") + mRestored, request);
    return !done.isEmpty() && done.value(QStringLiteral("completionStatus")).toInt() == 0;
}

bool LinkDemo::compareRestored()
{
    const QMap<QString, QByteArray> original = FileTree::below(mSample, digestOf);
    // The restore keeps the files' full paths below the chosen folder.
    // A folder comes back by its own name inside the chosen folder.
    const QString restoredSample = mRestored + QLatin1Char('/') + QFileInfo(mSample).fileName();
    const QMap<QString, QByteArray> restored = FileTree::below(restoredSample, digestOf);
    mOut << Qt::endl;
    if (original == restored) {
        mOut << "Result: all " << original.size() << " files came back byte for byte in " << restoredSample
             << Qt::endl;
        return true;
    }
    mOut << "Result: the restored folder differs from the sample (" << restored.size() << " of "
         << original.size() << " files)." << Qt::endl;
    return false;
}
