/*
 * Checks that a view model's cleanup hook runs exactly once, whichever closes it first: the owner
 * through cleanup(), or the registry by removing, clearing or replacing its tag. Each
 * CountingViewModel adds to a counter held by the test, so a second run would show as 2.
 */
#include <ui/cleanup_controller.h>
#include <ui/view_model_registry.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

class CountingViewModel final : public CleanupController
{
public:
    explicit CountingViewModel(int *runs) : _runs(runs) {}

protected:
    void onCleanup() override { ++*_runs; }

private:
    int *_runs;
};

TEST(CleanupController, RunsOnceWhetherTheOwnerOrTheRegistryClosesIt)
{
    int runs = 0;
    ViewModelRegistry registry;
    auto *vm = registry.put("vm", std::make_unique<CountingViewModel>(&runs));
    vm->cleanup();
    vm->cleanup();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(vm->isCleanedUp());
    registry.remove("vm");  // the close hook finds the flag set
    EXPECT_EQ(runs, 1);

    // Removal alone runs it, once, also through clear().
    int removed = 0, cleared = 0;
    registry.put("a", std::make_unique<CountingViewModel>(&removed));
    registry.put("b", std::make_unique<CountingViewModel>(&cleared));
    registry.remove("a");
    registry.clear();
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(cleared, 1);
    // Replacing a tag closes the one it replaces.
    int replaced = 0;
    registry.put("c", std::make_unique<CountingViewModel>(&replaced));
    // The replacement counts into runs, which is declared before the registry and so outlives it.
    registry.put("c", std::make_unique<CountingViewModel>(&runs));
    EXPECT_EQ(replaced, 1);
    // No event loop runs here, so pending deferred deletions are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
