#pragma once

#include <functional>

// The base of an order form's input: a set-value slot, empty on creation. No form fills it;
// the place-order command passes it on as its minimum-size callback.
class CallBackItemModel
{
public:
    virtual ~CallBackItemModel() = default;

    std::function<void(double)> setValue;
};
