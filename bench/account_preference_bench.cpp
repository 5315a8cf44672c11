#include <benchmark/benchmark.h>

#include "business/settings/data/settings_pre_record.h"
#include "business/settings/data/settings_snapshot.h"

// The account preference queue's own work on the UI thread, on a full preference object as the
// back office keeps it (the 27 record keys, a palette, price alerts and a few keys the terminal
// does not know): the PUT payload built from the snapshot and a change set of all 27 keys, and a
// read merged into the snapshot and read back as a record. Beside them, a plain JSON dump of the
// same object in the same run (the HTTP layer writes that much for every request anyway). The
// target is under 50 us for each.

namespace {

Json serverObject()
{
    Json object = SettingsPreRecord::defaultEntity(SettingsPreRecord::Edition{}).toJson();
    object["palette"] = Json{{"dark", {{"primary", "#112233"}, {"surface", "#000000"}}},
                             {"light", {{"primary", "#445566"}, {"surface", "#ffffff"}}}};
    object["price_alert"] = std::string(600, 'A');
    object["notification_settings"] = std::string(400, 'N');
    object["price_color_mode"] = "follow";
    for (int i = 0; i < 5; ++i)
        object["server_key_" + std::to_string(i)] = Json{{"kept", i}};
    return object;
}

// Every record key changed, as a settings dialog apply that touches all sections would.
Json fullChangeSet()
{
    Json changes = Json::object();
    for (const QString &key : SettingsPreRecord::keys()) {
        if (key == QLatin1String("expand_buy_sell_buttons"))
            changes[key.toStdString()] = Json{{"0", "0"}, {"1", "1"}};
        else
            changes[key.toStdString()] = "0";
    }
    return changes;
}

void BM_AccountPreferenceSavePayload(benchmark::State &state)
{
    const SettingsSnapshot snapshot = SettingsSnapshot::fromJson(serverObject());
    const SettingsPreEntity base;
    const Json changes = fullChangeSet();
    for (auto _ : state) {
        Json payload = snapshot.buildSavePayload(changes, base);
        benchmark::DoNotOptimize(payload);
    }
}
BENCHMARK(BM_AccountPreferenceSavePayload)->Unit(benchmark::kMicrosecond);

void BM_AccountPreferenceMergeRead(benchmark::State &state)
{
    const SettingsSnapshot snapshot = SettingsSnapshot::fromJson(serverObject());
    Json read = serverObject();
    read["sound"] = "1";
    read["timeZone"] = "JST";
    const SettingsPreEntity base;
    for (auto _ : state) {
        const SettingsSnapshot merged = snapshot.mergeServerData(read);
        SettingsPreEntity record = merged.toEntity(base);
        benchmark::DoNotOptimize(record);
    }
}
BENCHMARK(BM_AccountPreferenceMergeRead)->Unit(benchmark::kMicrosecond);

void BM_AccountPreferencePlainDump(benchmark::State &state)
{
    const Json object = SettingsSnapshot::fromJson(serverObject()).buildSavePayload(fullChangeSet(), {});
    for (auto _ : state) {
        std::string text = object.dump();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_AccountPreferencePlainDump)->Unit(benchmark::kMicrosecond);

} // namespace
