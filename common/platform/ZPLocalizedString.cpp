#include "common/platform/ZPLocalizedString.h"

#include "common/platform/GuardedValue.h"
#include "common/platform/LookupCounts.h"
#include "common/platform/MainBundle.h"
#include "common/platform/PropertyList.h"

#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>

namespace {
// Loaded on the first lookup that finds the table, then kept for the life of the process.
std::atomic<const QVariantMap *> gTable{nullptr};
std::mutex gLoadMutex;
GuardedValue<std::shared_ptr<const ZPLocalizedStringKeySwap>> gKeySwap;

const QVariantMap *table()
{
    if (const QVariantMap *t = gTable.load(std::memory_order_acquire))
        return t;
    std::lock_guard lock(gLoadMutex);
    if (const QVariantMap *t = gTable.load(std::memory_order_acquire))
        return t;
    const QString path = MainBundle::pathForResource(QStringLiteral("Localizable"), QStringLiteral("plist"));
    if (path.isEmpty())
        return nullptr;
    const QVariant root = PropertyList::read(path);
    if (root.metaType().id() != QMetaType::QVariantMap)
        return nullptr;
    auto *loaded = new QVariantMap(root.toMap()); // never released, by design
    gTable.store(loaded, std::memory_order_release);
    return loaded;
}
} // namespace

void reloadZPLocalizedStringTable()
{
    std::lock_guard lock(gLoadMutex);
    // The old table is kept: a lookup on another thread may still read it.
    gTable.store(nullptr, std::memory_order_release);
}

void setZPLocalizedStringKeySwap(ZPLocalizedStringKeySwap swap)
{
    gKeySwap.set(swap ? std::make_shared<const ZPLocalizedStringKeySwap>(std::move(swap)) : nullptr);
}

QString ZPLocalizedString(const QString &key)
{
    LookupCounts::count(LookupCounts::configurationReads);
    if (key.isNull())
        return QStringLiteral("");
    const QVariantMap *t = table();
    const auto swap = gKeySwap.get();
    const QString lookup = swap ? (*swap)(key) : key;
    if (t) {
        const auto it = t->constFind(lookup);
        if (it != t->constEnd())
            return it.value().toString();
    }
    return lookup;
}
