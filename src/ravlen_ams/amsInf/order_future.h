#pragma once

#include <ravlen_mds/business/request_result.h>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace ams {

// The result of one order call: none when nothing was sent.
using OrderResult = std::optional<mds::RequestResult>;

// One sent order request's result that several parties may await: the caller that combines
// the closes of a bulk close and the books that follow each close. The request runs from the
// moment the future is made; awaiting only waits. UI thread.
class OrderFuture final
{
public:
    OrderFuture() = default;  // invalid; awaiting it gives none at once

    // Runs the task to its end whether or not anyone awaits it.
    static OrderFuture of(QCoro::Task<OrderResult> task);
    static OrderFuture ready(OrderResult result);

    bool isValid() const { return _state != nullptr; }
    bool isDone() const { return !_state || _state->done; }
    // The result once done; none before.
    OrderResult result() const { return _state && _state->done ? _state->result : OrderResult(); }

    struct State {
        bool done = false;
        OrderResult result;
        std::vector<std::coroutine_handle<>> waiters;
        void complete(OrderResult value);
    };
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> handle);
        OrderResult await_resume() const;
    };
    Awaiter operator co_await() const { return Awaiter{_state}; }

private:
    explicit OrderFuture(std::shared_ptr<State> state) : _state(std::move(state)) {}
    static QCoro::Task<> drive(std::shared_ptr<State> state, QCoro::Task<OrderResult> task);

    std::shared_ptr<State> _state;
};

} // namespace ams
