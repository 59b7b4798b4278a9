/*
 * Checks InstanceGuard, whose acquire on a lock file path reports First, AlreadyRunning, or
 * TestFailed when the lock cannot be tried at all. Sixteen guards on one path call acquire at once
 * from their own threads, held back by an atomic flag until all are started, and exactly one may
 * win. Destroying the guards must free the lock for a new one.
 */
#include "platform/InstanceGuard.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace radirivo;

namespace {

TEST(InstanceGuard, SimultaneousStartsLeaveExactlyOneHolder) {
    QTemporaryDir dir;
    const QString lock = dir.filePath("radirivo.lock");
    constexpr int starts = 16;
    // All guards are built before any thread starts, so only acquire races.
    std::vector<std::unique_ptr<InstanceGuard>> guards;
    for (int i = 0; i < starts; ++i)
        guards.push_back(std::make_unique<InstanceGuard>(lock));
    std::atomic<bool> go{false};
    std::vector<std::future<InstanceGuard::Result>> results;
    for (auto &g : guards)
        results.push_back(std::async(std::launch::async, [&go, &g] {
            // Each thread spins until go is set, bringing the acquire calls as close together as
            // the scheduler allows.
            while (!go)
                std::this_thread::yield();
            return g->acquire();
        }));
    go = true;
    int first = 0, running = 0;
    for (auto &r : results) {
        const auto result = r.get();
        first += result == InstanceGuard::Result::First;
        running += result == InstanceGuard::Result::AlreadyRunning;
    }
    EXPECT_EQ(first, 1);
    EXPECT_EQ(running, starts - 1);

    // The lock goes with its holder.
    guards.clear();
    // With every earlier guard destroyed, a fresh guard wins again, so the lock does not outlive
    // the object holding it.
    InstanceGuard again(lock);
    EXPECT_EQ(again.acquire(), InstanceGuard::Result::First);
}

TEST(InstanceGuard, UnusableLockFolderIsAFailedTestNotARefusal) {
    // A lock in a folder that does not exist yields TestFailed rather than AlreadyRunning, so a
    // start is not refused as a duplicate over a folder problem.
    InstanceGuard guard("/nonexistent-folder/radirivo.lock");
    EXPECT_EQ(guard.acquire(), InstanceGuard::Result::TestFailed);
}

} // namespace
