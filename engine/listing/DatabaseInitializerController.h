#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class LocalQVDatabaseWrapper;

// The re-index of a device's listing: the transfer engine's database-recreate run reports every
// file the device holds; the files are collected by folder and written into a new listing
// "<account>_reindex.zpenc" beside the device's "<account>.zpenc", which it replaces only when the
// run ended well and the new listing was written whole. Output, errors and the end arrive on the
// caller's thread in order; the runner keeps the controller alive until its run has ended.
class DatabaseInitializerController : public std::enable_shared_from_this<DatabaseInitializerController> {
public:
    struct Delegate {
        std::function<void()> didStart;
        std::function<void()> didFinish;
        std::function<void(const QString &error)> didFail;
    };
    // Starts the command line (program first); output and error text go to the two functions and the
    // end to the third (exit status 0 is success). False when the run could not start.
    struct RunCallbacks {
        std::function<void(const QString &)> output;
        std::function<void(const QString &)> error;
        std::function<void(int exitStatus)> finished;
    };
    using Runner = std::function<bool(const QStringList &arguments, const RunCallbacks &callbacks)>;
    using Stopper = std::function<void()>;

    struct Options {
        QString account;
        // The account's folder on the device ("<drive>/<ApplicationName>Local/<account>").
        QString destinationDrive;
        // The device's listing folder ("LDBLocalFolder" of the drive and account).
        QString databaseFolder;
        QString serverRoot; // a dedup server's device folder; empty otherwise
        QString executorPath;
        QString mpcName;
        // The profile whose device this is: the listing's files are made, written, renamed and
        // removed with its user's identity (none: the engine's own).
        QString profile{};
    };

    static std::shared_ptr<DatabaseInitializerController> create(Options options, Delegate delegate,
                                                                 Runner runner, Stopper stopper = {});
    ~DatabaseInitializerController();

    // The run's command line, the program first (the argument builder's database-recreate form).
    QStringList arguments() const;
    bool startIndexing();
    void stopIndexing();
    bool isRunning() const { return mRunning; }
    QString rootPath() const { return mOptions.destinationDrive; }

    // Runner call-backs.
    void updateProgress(const QString &text);
    void getError(const QString &text);
    void processFinished(int exitStatus);

    // The folder key of a listed file: "/" + mpc + parent path ("/" adds nothing).
    static QString folderKey(const QString &mpc, const QString &fname);
    QMap<QString, QVariantList> outputList() const { return mOutputList; }

private:
    DatabaseInitializerController(Options options, Delegate delegate, Runner runner, Stopper stopper);
    QString folder() const;
    QString newName() const { return mOptions.account + QStringLiteral("_reindex"); }
    void removeNewDatabase();
    // File work on the device's listing folder as Options::profile says; false when that user's
    // identity could not be taken (the work is not done).
    bool asProfileUser(const std::function<bool()> &work) const;

    Options mOptions;
    Delegate mDelegate;
    Runner mRunner;
    Stopper mStopper;
    QMap<QString, QVariantList> mOutputList;
    bool mRunning = false;
    bool mStopped = false;
    bool mOpened = false;
};
