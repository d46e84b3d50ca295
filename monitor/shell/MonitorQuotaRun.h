#pragma once

#include "common/account/QuarvelEngineSecretFiles.h"
#include "common/runner/QVCommandExcecuter.h"

#include <functional>
#include <memory>

// One quota run of the transfer engine: the runner, the secret files it reads, and where its end
// is handed (on the thread that started it).
struct MonitorQuotaRun : QVCommandDelegate {
    std::function<void(QVCommandExcecuter &)> finished;
    QVCommandExcecuter runner;
    std::unique_ptr<QuarvelEngineSecretFiles> secrets;
    void vornTaskFinished(QVCommandExcecuter &executer) override
    {
        if (finished)
            finished(executer);
    }
};
