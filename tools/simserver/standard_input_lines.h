#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>

namespace simserver {

// The commands a driving process writes to the simulated server's standard input, one a line.
// One reader serves the whole process, so that every part that follows the input sees every
// line (two readers would each take the lines the other should have had). onLine runs for each
// trimmed line until context goes; returns at once.
void followStandardInputLines(QObject *context, std::function<void(const QByteArray &line)> onLine);

} // namespace simserver
