#pragma once

#include <utility>

namespace testsupport {

// Keeps what a place holds when made and puts it back when it goes: a test that replaces a
// part of the composition hands the next test the composition as the terminal has it.
template <class T>
class Kept
{
public:
    explicit Kept(T &place) : _place(place), _saved(place) {}
    ~Kept() { _place = std::move(_saved); }
    Kept(const Kept &) = delete;
    Kept &operator=(const Kept &) = delete;

private:
    T &_place;
    T _saved;
};

} // namespace testsupport
