#include "engine/runner/PacingLedger.h"

#include <QStringList>

#include <array>
#include <atomic>

namespace {
constexpr std::size_t kKinds = std::size_t(PacingLedger::Kind::Count);

// Named as the pacing file names the pause where it has a key.
constexpr std::array<const char *, kKinds> kNames = {
    "EnumerationStartPause", "PagePause",       "EmptyPagePause",   "ListPause",
    "LinkMarkPause",         "SyncProgressPace", "SyncLinePause",    "OutputPacing",
    "EngineExitSettle",      "CompletionPause",  "WalkerPauses",
};

std::array<std::atomic<long long>, kKinds> &sums()
{
    static std::array<std::atomic<long long>, kKinds> values{};
    return values;
}
} // namespace

namespace PacingLedger {

std::chrono::milliseconds note(Kind kind, std::chrono::milliseconds pause)
{
    if (pause.count() > 0 && kind < Kind::Count)
        sums()[std::size_t(kind)].fetch_add(pause.count(), std::memory_order_relaxed);
    return pause;
}

std::chrono::milliseconds total()
{
    long long sum = 0;
    for (const std::atomic<long long> &value : sums())
        sum += value.load(std::memory_order_relaxed);
    return std::chrono::milliseconds(sum);
}

QString summary()
{
    QStringList parts;
    for (std::size_t i = 0; i < kKinds; ++i) {
        const long long value = sums()[i].load(std::memory_order_relaxed);
        if (value > 0)
            parts.append(QStringLiteral("%1 %2").arg(QLatin1String(kNames[i])).arg(value));
    }
    return QStringLiteral("Pacing pauses taken: %1 ms (%2)")
        .arg(total().count())
        .arg(parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", ")));
}

} // namespace PacingLedger
