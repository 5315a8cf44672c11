#pragma once

// The text direction of the book panels and of the whole interface.
enum class DirectionMode { dLTR, dRTL, na };
