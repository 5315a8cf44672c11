#include <benchmark/benchmark.h>

#include "foundation/storage/preference_file.h"
#include "foundation/storage/secret_vault/native_secret_backend.h"
#include "foundation/storage/secret_vault/secret_vault.h"
#include "foundation/storage/sp_utils.h"

#include <ravlen_mds/util/json.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace {

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "ravlen_bench";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);  // lives for the whole run
}

// About 1 MB of chart drawings, the bulk of a long-used preference file.
Json megabyteOfDrawings()
{
    Json data = Json::object();
    const std::string drawing(20 * 1024, 'A');
    for (int i = 0; i < 50; ++i)
        data["pref.USER_CHART_DRAWINGS_SYM" + std::to_string(i)] = drawing;
    return data;
}

std::unique_ptr<PreferenceFile> openMegabyteFile(const QTemporaryDir &dir)
{
    auto prefs = PreferenceFile::open(dir.filePath(QStringLiteral("preferences.json")));
    const Json drawings = megabyteOfDrawings();
    for (auto it = drawings.begin(); it != drawings.end(); ++it)
        prefs->setValue(QString::fromStdString(it.key().substr(5)), *it);
    prefs->flush();
    return prefs;
}

// Setting one value: the change is in memory at once, the write comes on the next turn.
void BM_PreferenceSetOneValue1MB(benchmark::State &state)
{
    ensureApplication();
    QTemporaryDir dir;
    auto prefs = openMegabyteFile(dir);
    int n = 0;
    for (auto _ : state)
        prefs->setValue(QStringLiteral("LAST_SYMBOL"), std::to_string(++n));
    prefs->flush();
}
BENCHMARK(BM_PreferenceSetOneValue1MB);

// Setting one value and writing the whole 1 MB file atomically, as one coalesced turn costs.
void BM_PreferenceSetAndWrite1MB(benchmark::State &state)
{
    ensureApplication();
    QTemporaryDir dir;
    auto prefs = openMegabyteFile(dir);
    int n = 0;
    for (auto _ : state) {
        prefs->setValue(QStringLiteral("LAST_SYMBOL"), std::to_string(++n));
        benchmark::DoNotOptimize(prefs->flush());
    }
}
BENCHMARK(BM_PreferenceSetAndWrite1MB)->Unit(benchmark::kMillisecond);

// Baseline: only serialising the same 1 MB to text.
void BM_PreferenceDumpOnly1MB(benchmark::State &state)
{
    const Json data = megabyteOfDrawings();
    for (auto _ : state)
        benchmark::DoNotOptimize(data.dump());
}
BENCHMARK(BM_PreferenceDumpOnly1MB)->Unit(benchmark::kMillisecond);

class HangingBackend final : public NativeSecretBackend
{
public:
    void readAll(ReadDone) override {}
    void write(const QString &, const QString &, ChangeDone) override {}
    void remove(const QString &, ChangeDone) override {}
};

// Start-up when the credential store never answers: bounded by the vault's time-out (real
// time, so one iteration).
void BM_StartupWithHangingCredentialStore(benchmark::State &state)
{
    ensureApplication();
    QTemporaryDir dir;
    for (auto _ : state) {
        SecretVault::instance().setBackend(std::make_unique<HangingBackend>());
        benchmark::DoNotOptimize(QCoro::waitFor(SpUtils::instance().init(dir.path())));
    }
    SpUtils::instance().flush();
    SecretVault::instance().setBackend(nullptr);
}
BENCHMARK(BM_StartupWithHangingCredentialStore)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
