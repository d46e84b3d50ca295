#pragma once

#include <QtGlobal>

// How far an engine pool's list writing and its engines have got. The output parser paces its
// progress by these without knowing the pool that owns its engine.
class QuarvelEngineListCounters {
public:
    virtual ~QuarvelEngineListCounters() = default;
    virtual qint64 totalEnginefileIndex() const = 0;
    virtual qint64 currentEnginefileIndex() const = 0;
    virtual qint64 totalEngineLinkFileCreationIndex() const = 0;
    virtual qint64 currentLinkEngineIndex() const = 0;
};
