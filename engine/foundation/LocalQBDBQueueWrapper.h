#pragma once

// The queued listing database at one file path, opened when made.
class LocalQBDBQueueWrapper {
public:
    virtual ~LocalQBDBQueueWrapper() = default;
};
