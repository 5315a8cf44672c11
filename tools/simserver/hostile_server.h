#pragma once

#include "ravlen_mds/util/json.h"

#include <QString>

#include <vector>

namespace simserver {

struct Fixtures;

// What a broken or hostile server sends, for the tests that check the terminal survives it.
// Test tooling: nothing here runs in the demo server.
namespace hostile {

// A level-1 quote for a code that no symbol list holds.
Json quoteForUnknownSymbol(const QString &code);

// A level-2 quote of code with `levels` levels on each side.
Json depthOfLevels(const QString &code, int levels);

// The fixtures' symbol list grown to `rows` rows by made-up symbols after the real ones.
Json symbolListOfRows(const Fixtures &fixtures, int rows);

// Answers that name one id twice: tickets and open orders.
std::vector<Json> duplicateIdAnswers(const QString &symbol);

// One message of each type the socket dispatcher reads, with every field it reads filled in
// with a value of the right kind; symbol codes name `symbol`.
std::vector<Json> dispatcherMessages(const Fixtures &fixtures, const QString &symbol);

// Every way of giving one field of message the wrong kind of value: each value under it (but
// the message type "MT") replaced, one at a time, by a value of each other kind.
std::vector<Json> wrongTypeVariants(const Json &message);

} // namespace hostile

} // namespace simserver
