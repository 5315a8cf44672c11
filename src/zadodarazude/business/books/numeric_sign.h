#pragma once

// The sign class of a value: what the close filters act on and what the books colour by.
// A NaN or infinite figure has no sign anyone can act on, so it is unknown.
enum class NumericSign { negative, zero, positive, unknown };

// unknown for NaN and both infinities; zero for 0 and -0.
NumericSign numericSignOf(double value);
