#pragma once

// What an order form does; a form without one is read as marketDepth.
enum class BehaviorType {
    marketEnter,
    limitEnter,
    stopEnter,
    threshold,
    marketDepth,
    orderModify,
    ticketModify,
    ticketClose,
    positionClose,
};
