#pragma once

// A running job of the older per-job path ("IntBackup", "IntLocalBackup", "IntRestore").
class VornOperationController {
public:
    virtual ~VornOperationController() = default;
};
