#pragma once

#include "support/spin.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>

namespace testsupport {

// Runs the event loop until the task has finished and gives its value; empty when it is still
// running after limitMs.
template <class T>
std::optional<T> awaitTask(QCoro::Task<T> task, int limitMs)
{
    std::optional<T> result;
    auto wrapper = [](QCoro::Task<T> inner, std::optional<T> &out) -> QCoro::Task<> {
        T value = co_await std::move(inner);
        out = std::move(value);
    };
    auto running = wrapper(std::move(task), result);
    spinUntil([&] { return result.has_value(); }, limitMs);
    return result;
}

} // namespace testsupport
