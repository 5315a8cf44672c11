#pragma once

// What the messages book filters its trade messages by.
enum class MessageFilterType { event, side, amount, symbol, price };
