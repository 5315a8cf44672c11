#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <ravlen_mds/util/huge_page_heap.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Wall time from asking for a process to the moment it prints "first frame" (its first window
// drawn and the paint finished), under the offscreen platform; then it ends by itself.
std::optional<double> toFirstFrameMs(const QString &program, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProgram(program);
    process.setProcessEnvironment(environment);
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start();
    QByteArray out;
    while (!out.contains("first frame\n") && process.waitForReadyRead(30000))
        out += process.readAllStandardOutput();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (!out.contains("first frame\n"))
        return std::nullopt;
    return ms;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

// Start-up as whole processes: the terminal binary from exec to its root window's first frame
// (every start-up step, the libraries loaded, the sign-in page drawn), started with the
// environment scripts/run.sh gives it, against a plain Qt Widgets
// program showing one empty window of the same size, both offscreen, in alternation, each in a
// home folder of its own made for this run. The terminal's first start on the empty home
// (creating its preferences and databases) is reported apart as first_start_ms; the medians are
// of the starts after it (RAVLEN_STARTUP_RUNS, default 5, each). Runs only in the throwaway home
// of scripts/with-test-home.sh: the terminal reaches the session bus and keyring.
static void BM_StartUpWholeProcessToFirstFrame(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("RAVLEN_TEST_HOME") || qgetenv("RAVLEN_TEST_HOME") != qgetenv("HOME")) {
        state.SkipWithError("run under scripts/with-test-home.sh");
        return;
    }
    bool runsOk = false;
    const int runs = std::max(1, qEnvironmentVariableIntValue("RAVLEN_STARTUP_RUNS", &runsOk));
    const int count = runsOk ? runs : 5;
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    for (const char *folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString path = home.filePath(QString::fromLatin1(folder).toLower());
        QDir().mkpath(path);
        environment.insert(QString::fromLatin1(folder), path);
    }
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("RAVLEN_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    // Started as the launcher starts it: the huge-page heap added to what the caller's
    // environment holds, a choice already made kept.
    const QByteArray given = qgetenv("GLIBC_TUNABLES");
    const std::string tunables = mds::tunablesWithHugePageHeap(qEnvironmentVariableIsSet("GLIBC_TUNABLES")
                                                                   ? given.constData()
                                                                   : nullptr);
    if (!tunables.empty())
        environment.insert(QStringLiteral("GLIBC_TUNABLES"), QString::fromStdString(tunables));

    std::optional<double> firstStart;
    std::vector<double> terminal;
    std::vector<double> bare;
    for (auto _ : state) {
        firstStart = toFirstFrameMs(QStringLiteral(RAVLEN_TERMINAL_EXE), environment);
        if (!firstStart || !toFirstFrameMs(QStringLiteral(RAVLEN_BARE_WINDOW_EXE), environment)) {
            state.SkipWithError("a process did not draw its first frame");
            return;
        }
        for (int i = 0; i < count; ++i) {
            const std::optional<double> t = toFirstFrameMs(QStringLiteral(RAVLEN_TERMINAL_EXE), environment);
            const std::optional<double> b = toFirstFrameMs(QStringLiteral(RAVLEN_BARE_WINDOW_EXE), environment);
            if (!t || !b) {
                state.SkipWithError("a process did not draw its first frame");
                return;
            }
            terminal.push_back(*t);
            bare.push_back(*b);
        }
    }
    const double terminalMs = median(terminal);
    const double bareMs = median(bare);
    state.counters["terminal_ms"] = terminalMs;
    state.counters["bare_window_ms"] = bareMs;
    state.counters["ratio"] = bareMs > 0 ? terminalMs / bareMs : 0;
    state.counters["first_start_ms"] = *firstStart;
    state.counters["terminal_min_ms"] = *std::min_element(terminal.begin(), terminal.end());
    state.counters["terminal_max_ms"] = *std::max_element(terminal.begin(), terminal.end());
}
BENCHMARK(BM_StartUpWholeProcessToFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
