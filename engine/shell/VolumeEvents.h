#pragma once

#include <QString>

// Where the engine passes on volumes that were mounted or unmounted: the enumerations of the
// accounts and the running operations.
class VolumeEvents {
public:
    virtual ~VolumeEvents() = default;
    virtual void volumeMounted(const QString &volumePath) = 0;
    virtual void volumeUnmounted(const QString &volumePath) = 0;
};
