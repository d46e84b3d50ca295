#pragma once

#include "common/vorn/VornInfoControllers.h"

#include <functional>
#include <memory>

class VersionViewController;

// Fetches the versions of one file into a view's version panel: one fetch at a time, a later
// fetch drops the earlier one so its late answer never lands in the panel. The search view and
// the dedup trash view each own one; the owner configures the fetch between begin() and start().
class VersionPanelFetch : public VornVersionHistoryDelegate {
public:
    explicit VersionPanelFetch(VersionViewController *panel) : mPanel(panel) {}
    ~VersionPanelFetch() override;

    // A fresh fetch, delegate set; the earlier one (if any) is dropped. `prepare` gives it its
    // engine and proxy; unset, the configured ones.
    VornVersionHistoryController &begin(const std::function<void(VornVersionHistoryController &)> &prepare = {});
    // Shows the panel empty and waiting with "Versions of file: <shown>" and starts the fetch
    // made by begin() for `path`.
    void start(const QString &path, const QString &shown);

    void VornVersionHistoryDidFinishSuccessfully(VornVersionHistoryController &operation,
                                                 const QVariantList &versions) override;
    void VornVersionHistoryDidFailWithError(const QString &error, VornVersionHistoryController &operation) override;

private:
    // Hands the finished fetch to the event loop: it may still be on its call-back's stack.
    bool takeFinished(VornVersionHistoryController &operation);

    VersionViewController *mPanel;
    std::unique_ptr<VornVersionHistoryController> mFetch;
};
