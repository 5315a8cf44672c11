#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

namespace bench_smoke {

// Whether this is the quick smoke run of every benchmark (a --benchmark_min_time below 0.1 s, as
// the test script gives): the benchmarks of whole large lists then run at a tenth of their size
// or less, so the smoke run stays short; the full run measures the sizes their targets name.
inline bool isSmokeRun()
{
    static const bool smoke = [] {
        QFile cmdline(QStringLiteral("/proc/self/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly))
            return false;
        static const QByteArray flag("--benchmark_min_time=");
        for (const QByteArray &arg : cmdline.readAll().split('\0')) {
            if (!arg.startsWith(flag))
                continue;
            QByteArray value = arg.mid(flag.size());
            if (value.endsWith('s'))
                value.chop(1);
            bool ok = false;
            const double seconds = value.toDouble(&ok);
            return ok && seconds < 0.1;
        }
        return false;
    }();
    return smoke;
}

// The size to run at: the full size, or the smoke size in the smoke run.
inline int sized(int full, int smoke)
{
    return isSmokeRun() ? smoke : full;
}

} // namespace bench_smoke
