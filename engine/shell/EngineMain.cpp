#include "engine/shell/EngineMain.h"

#include "common/platform/MainBundle.h"
#include "engine/runner/QuarvelCoreOperationProcessLib.h"
#include "engine/shell/EngineParts.h"
#include "engine/shell/EngineStopSignal.h"
#include "engine/shell/QuarvelApplication.h"
#include "engine/shell/QuarvelApplicationScripting.h"
#include "engine/shell/ZazivurAvevezController.h"
#include "common/account/ZPUtility.h"

#include <QCoreApplication>
#include <QTimer>
#include <QDBusConnection>
#include <QLocale>

#include <chrono>
#include <mutex>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <unistd.h>

namespace {

std::mutex gHooksMutex;
EngineMain::ConsoleUserSource gConsoleUserSource;
EngineMain::WaitStep gWaitStep;

} // namespace

std::mutex &EngineMain::sHooksMutex = gHooksMutex;
EngineMain::ConsoleUserSource &EngineMain::sConsoleUserSource = gConsoleUserSource;
EngineMain::WaitStep &EngineMain::sWaitStep = gWaitStep;

QString EngineMain::CopyCurrentConsoleUsername()
{
    const QString console = ZPUtility::currentConsoleUserName();
    if (!console.isNull())
        return console;
    return ZPUtility::lastConsoleUserName();
}

QString EngineMain::waitForConsoleUser()
{
    ConsoleUserSource source;
    WaitStep step;
    {
        std::lock_guard lock(gHooksMutex);
        source = gConsoleUserSource ? gConsoleUserSource
                                    : ConsoleUserSource(&EngineMain::CopyCurrentConsoleUsername);
        step = gWaitStep ? gWaitStep : WaitStep([] {
            std::this_thread::sleep_for(std::chrono::seconds(kConsoleUserWaitSeconds));
        });
    }
    for (QString name = source();; name = source()) {
        if (!name.isNull())
            return name;
        step();
    }
}

bool EngineMain::checkForRoot()
{
    return ::getuid() == 0;
}

int EngineMain::run(int argc, char *argv[])
{
    MainBundle::setApplication(MainBundle::Application::Engine);
    if (::getuid() != 0)
        return 0;
    // Large blocks (the transfer engines' output read a chunk at a time, its text, database pages
    // of long statements) are mapped and unmapped whole. Left to itself the allocator raises this
    // bound after the first such block is freed and carves them from the heaps of whichever
    // threads made them, where a fast backup leaves them scattered and the engine keeps the pages.
    ::mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
    // The engine speaks English whatever the machine's language.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    waitForConsoleUser();

    int status = 0;
    {
        QCoreApplication app(argc, argv);
        QuarvelApplication application;
        ZazivurAvevezController controller;
        application.setDelegate(&controller);
        controller.setPartsInstaller(installEngineParts);
        // Start-up runs once the event loop does, before it handles any other event.
        QTimer::singleShot(0, &controller, [&controller] { controller.awakeFromNib(); });
        QuarvelApplicationScripting scripting(&application);
        scripting.registerOn(QDBusConnection::systemBus());
        // Past the operations' wait, the connections' flush and the teardown's grace, the process
        // ends even if its main thread is held.
        const EngineStopSignal stopSignal(
            [&controller](int signal) { controller.endOnStopSignal(signal); },
            &QuarvelCoreOperationProcessLib::endReadsForEngineStop,
            std::chrono::milliseconds(ZazivurAvevezController::kStopSignalWaitMs +
                                      ZazivurAvevezController::kFlushOnExitMs + kTeardownGraceMs +
                                      kLastResortMarginMs));
        status = app.exec();
        // The operations have ended before the loop did. Background work may still run (a retry's
        // pause of minutes, a walk of a large folder) and the teardown would wait for it: the
        // teardown gets a short grace, then the process ends with the loop's status. Files are
        // written whole, so nothing is left half-written.
        std::thread([status] {
            std::this_thread::sleep_for(std::chrono::milliseconds(kTeardownGraceMs));
            std::_Exit(status);
        }).detach();
    }
    endProcess(status);
}

void EngineMain::endProcess(int status)
{
    // Threads the teardown could not end may still run: a request blocked on the network, a
    // retry's pause, a walk. The exit-time teardown of the libraries and of static objects (the
    // TLS library's clean-up among them) would free what they still use, and the process would
    // die on it instead of ending with its status: it ends here without that teardown.
    std::fflush(nullptr);
    std::_Exit(status);
}

bool EngineMain::ChildLockfile(const char *path, struct flock *lock, int *descriptor)
{
    lock->l_type = F_WRLCK;
    lock->l_whence = SEEK_SET;
    lock->l_start = 0;
    lock->l_len = 0;
    lock->l_pid = ::getpid();
    *descriptor = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (*descriptor < 0)
        return false;
    return ::fcntl(*descriptor, F_SETLK, lock) != -1;
}

int EngineMain::cleanuplockfiles(struct flock *lock, int *descriptor)
{
    if (*descriptor == -1)
        return -1;
    lock->l_type = F_UNLCK;
    ::fcntl(*descriptor, F_SETLK, lock);
    ::close(*descriptor);
    *descriptor = -1;
    return 1;
}

void EngineMain::handler()
{
    std::exit(1);
}
