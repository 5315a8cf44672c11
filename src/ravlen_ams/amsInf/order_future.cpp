/*
 * Shares the result of one order task between the parties that await it. OrderFuture::of starts
 * drive, which keeps the shared state alive, awaits the task and then calls complete, and that
 * stores the result and resumes the waiters in the order they suspended.
 */
#include "ravlen_ams/amsInf/order_future.h"

#include <exception>
#include <utility>

namespace ams {

void OrderFuture::State::complete(OrderResult value)
{
    result = std::move(value);
    done = true;
    // The result and done are set first, because a resumed coroutine reads the result in
    // await_resume. The loop runs over a moved-out list, so nothing a resumed coroutine does to
    // waiters can disturb it.
    for (const auto handle : std::exchange(waiters, {}))
        handle.resume();
}

bool OrderFuture::Awaiter::await_ready() const noexcept
{
    return !state || state->done;
}

void OrderFuture::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    state->waiters.push_back(handle);
}

OrderResult OrderFuture::Awaiter::await_resume() const
{
    return state ? state->result : OrderResult();
}

OrderFuture OrderFuture::of(QCoro::Task<OrderResult> task)
{
    auto state = std::make_shared<State>();
    drive(state, std::move(task));
    return OrderFuture(std::move(state));
}

OrderFuture OrderFuture::ready(OrderResult result)
{
    auto state = std::make_shared<State>();
    state->done = true;
    state->result = std::move(result);
    return OrderFuture(std::move(state));
}

QCoro::Task<> OrderFuture::drive(std::shared_ptr<State> state, QCoro::Task<OrderResult> task)
{
    OrderResult result;
    try {
        result = co_await std::move(task);
    } catch (const std::exception &error) {
        // Nothing may throw into the event loop; the awaiters see an ordinary failure.
        result = mds::RequestResult{false, QString::fromUtf8(error.what()), Json::object()};
    } catch (...) {
        result = mds::RequestResult{false, QStringLiteral("Error"), Json::object()};
    }
    state->complete(std::move(result));
}

} // namespace ams
