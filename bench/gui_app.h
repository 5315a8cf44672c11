#pragma once

#include <QApplication>
#include <QByteArray>

namespace bench_gui {

// Widget benchmarks need a QApplication. The benchmark program makes one before any benchmark
// runs; a benchmark run on its own from another entry point makes it here. False when the
// process already holds a plain core application, which cannot paint widgets.
inline bool ensureGuiApplication()
{
    if (QCoreApplication::instance())
        return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "ravlen_bench";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives for the whole run
    return true;
}

} // namespace bench_gui
