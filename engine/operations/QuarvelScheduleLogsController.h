#pragma once

#include "engine/runner/QuarvelCoreOperationStatsModel.h"
#include "engine/runner/QuarvelOperationErrorDataModel.h"

#include <QString>

#include "engine/foundation/FactoryHook.h"

#include <functional>
#include <memory>
#include <optional>

class QuarvelLogsDataModel;
class QuarvelOperationDataModel;
class QuarvelUserData;

// The schedule reports of an operation: the desktop notification and the e-mail report of a
// scheduled job. Made through the factory the scheduler sets; without one no schedule report is
// made.
class QuarvelScheduleLogsController {
public:
    using Factory = FactoryHook<QuarvelScheduleLogsController>::Factory;

    virtual ~QuarvelScheduleLogsController() = default;

    static void setFactory(Factory factory) { hook().set(std::move(factory)); }
    static std::shared_ptr<QuarvelScheduleLogsController> create() { return hook().make(); }

    virtual void setUserObject(const std::shared_ptr<QuarvelUserData> &user) = 0;
    virtual void setOperationStatsModel(const QuarvelCoreOperationStatsModel &stats) = 0;
    virtual void setOpDataModel(const std::shared_ptr<QuarvelOperationDataModel> &data) = 0;
    virtual void setErrorDataModel(const std::optional<QuarvelOperationErrorDataModel> &error) = 0;
    // The logs' texts; the e-mail text it writes goes back into them (scheduleEmailLogString).
    virtual void setLogsDataModel(const std::shared_ptr<QuarvelLogsDataModel> &logs) = 0;
    virtual void createFilesAndDataForSchedulerNotificationWithCurrentOperationData() = 0;
    // A null message when there is none.
    virtual void showScheduleLogs(const QString &message, bool withDetails,
                                  bool shouldDisplayEmailNotification) = 0;

private:
    static FactoryHook<QuarvelScheduleLogsController> &hook()
    {
        static FactoryHook<QuarvelScheduleLogsController> instance;
        return instance;
    }
};
