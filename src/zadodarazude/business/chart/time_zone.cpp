/*
 * Answers which named time zone the chart shows its bars in, from two constant tables and a few
 * settings. kZones lists the known zones with offsets in milliseconds and serves the list itself,
 * the check of an id and the match of the machine's own zone. fixedZones() maps an offset in
 * minutes straight to an id, so the two tables must not be searched with each other's unit. A
 * pinned zone comes from the user's settings first and from the client region second. Nothing here
 * is written after the tables are built, and an empty string or an empty optional means that no
 * zone applies.
 */
#include "business/chart/time_zone.h"

#include "state/app_configs.h"
#include "state/local_settings.h"

#include <ravlen_mds/util/clock.h>

#include <QDateTime>
#include <QTimeZone>

#include <array>
#include <map>

namespace {

// Offsets are kept in milliseconds and composed from these two units: Kathmandu is 5 * 3600000 +
// 45 * 60000 = 20700000.
constexpr qint64 kHour = 3600000;
constexpr qint64 kMinute = 60000;

// In list order, grouped by offset; the same order as the page's own list.
constexpr std::array<TimeZone::Entry, 86> kZones = {{
    {"Etc/UTC", 0, "UTC", "協調世界時"},
    {"Pacific/Honolulu", -10 * kHour, "(UTC-10) Honolulu", "(UTC-10) 檀香山"},
    {"America/Juneau", -8 * kHour, "(UTC-8) Juneau", "(UTC-8) 朱諾"},
    {"America/Phoenix", -7 * kHour, "(UTC-7) Phoenix", "(UTC-7) 鳳凰城"},
    {"America/Los_Angeles", -7 * kHour, "(UTC-7) Los Angeles", "(UTC-7) 洛杉磯"},
    {"America/Vancouver", -7 * kHour, "(UTC-7) Vancouver", "(UTC-7) 溫哥華"},
    {"US/Mountain", -6 * kHour, "(UTC-6) Denver", "(UTC-6) 丹佛"},
    {"America/Mexico_City", -6 * kHour, "(UTC-6) Mexico City", "(UTC-6) 墨西哥城"},
    {"America/El_Salvador", -6 * kHour, "(UTC-6) San Salvador", "(UTC-6) 聖薩爾瓦多"},
    {"America/Bogota", -5 * kHour, "(UTC-5) Bogota", "(UTC-5) 波哥大"},
    {"America/Lima", -5 * kHour, "(UTC-5) Lima", "(UTC-5) 利馬"},
    {"America/Chicago", -5 * kHour, "(UTC-5) Chicago", "(UTC-5) 芝加哥"},
    {"America/Caracas", -4 * kHour, "(UTC-4) Caracas", "(UTC-4) 卡拉卡斯"},
    {"America/Toronto", -4 * kHour, "(UTC-4) Toronto", "(UTC-4) 多倫多"},
    {"America/New_York", -4 * kHour, "(UTC-4) New York", "(UTC-4) 紐約"},
    {"America/Argentina/Buenos_Aires", -3 * kHour, "(UTC-3) Buenos Aires", "(UTC-3) 布宜諾斯艾利斯"},
    {"America/Sao_Paulo", -3 * kHour, "(UTC-3) Sao Paulo", "(UTC-3) 聖保羅"},
    {"America/Santiago", -3 * kHour, "(UTC-3) Santiago", "(UTC-3) 聖地亞哥"},
    {"Atlantic/Reykjavik", 0, "(UTC) Reykjavik", "(UTC) 雷克雅維克"},
    {"Europe/Dublin", 1 * kHour, "(UTC+1) Dublin", "(UTC+1) 都柏林"},
    {"Africa/Lagos", 1 * kHour, "(UTC+1) Lagos", "(UTC+1) 拉各斯"},
    {"Europe/Lisbon", 1 * kHour, "(UTC+1) Lisbon", "(UTC+1) 里斯本"},
    {"Europe/London", 1 * kHour, "(UTC+1) London", "(UTC+1) 倫敦"},
    {"Africa/Tunis", 1 * kHour, "(UTC+1) Tunis", "(UTC+1) 突尼斯"},
    {"Europe/Amsterdam", 2 * kHour, "(UTC+2) Amsterdam", "(UTC+2) 阿姆斯特丹"},
    {"Europe/Oslo", 2 * kHour, "(UTC+2) Oslo", "(UTC+2) 奧斯陸"},
    {"Europe/Paris", 2 * kHour, "(UTC+2) Paris", "(UTC+2) 巴黎"},
    {"Europe/Berlin", 2 * kHour, "(UTC+2) Berlin", "(UTC+2) 柏林"},
    {"Europe/Belgrade", 2 * kHour, "(UTC+2) Belgrade", "(UTC+2) 貝爾格萊德"},
    {"Europe/Budapest", 2 * kHour, "(UTC+2) Budapest", "(UTC+2) 布達佩斯"},
    {"Europe/Bratislava", 2 * kHour, "(UTC+2) Bratislava", "(UTC+2) 布拉提斯拉瓦"},
    {"Europe/Brussels", 2 * kHour, "(UTC+2) Brussels", "(UTC+2) 布魯塞爾"},
    {"Europe/Copenhagen", 2 * kHour, "(UTC+2) Copenhagen", "(UTC+2) 哥本哈根"},
    {"Europe/Warsaw", 2 * kHour, "(UTC+2) Warsaw", "(UTC+2) 華沙"},
    {"Europe/Luxembourg", 2 * kHour, "(UTC+2) Luxembourg", "(UTC+2) 盧森堡"},
    {"Europe/Rome", 2 * kHour, "(UTC+2) Rome", "(UTC+2) 羅馬"},
    {"Europe/Madrid", 2 * kHour, "(UTC+2) Madrid", "(UTC+2) 馬德里"},
    {"Europe/Malta", 2 * kHour, "(UTC+2) Malta", "(UTC+2) 馬爾他"},
    {"Europe/Stockholm", 2 * kHour, "(UTC+2) Stockholm", "(UTC+2) 斯德哥爾摩"},
    {"Europe/Zurich", 2 * kHour, "(UTC+2) Zurich", "(UTC+2) 蘇黎世"},
    {"Africa/Johannesburg", 2 * kHour, "(UTC+2) Johannesburg", "(UTC+2) 約翰尼斯堡"},
    {"Asia/Bahrain", 3 * kHour, "(UTC+3) Bahrain", "(UTC+3) 巴林"},
    {"Europe/Bucharest", 3 * kHour, "(UTC+3) Bucharest", "(UTC+3) 布加勒斯特"},
    {"Europe/Helsinki", 3 * kHour, "(UTC+3) Helsinki", "(UTC+3) 赫爾辛基"},
    {"Asia/Qatar", 3 * kHour, "(UTC+3) Qatar", "(UTC+3) 卡塔爾"},
    {"Africa/Cairo", 3 * kHour, "(UTC+3) Cairo", "(UTC+3) 開羅"},
    {"Asia/Kuwait", 3 * kHour, "(UTC+3) Kuwait", "(UTC+3) 科威特"},
    {"Europe/Riga", 3 * kHour, "(UTC+3) Riga", "(UTC+3) 里加"},
    {"Asia/Riyadh", 3 * kHour, "(UTC+3) Riyadh", "(UTC+3) 利雅得"},
    {"Europe/Moscow", 3 * kHour, "(UTC+3) Moscow", "(UTC+3) 莫斯科"},
    {"Africa/Nairobi", 3 * kHour, "(UTC+3) Nairobi", "(UTC+3) 奈洛比"},
    {"Asia/Nicosia", 3 * kHour, "(UTC+3) Nicosia", "(UTC+3) 尼科西亞"},
    {"Europe/Tallinn", 3 * kHour, "(UTC+3) Tallinn", "(UTC+3) 塔林"},
    {"Europe/Vilnius", 3 * kHour, "(UTC+3) Vilnius", "(UTC+3) 維爾紐斯"},
    {"Europe/Athens", 3 * kHour, "(UTC+3) Athens", "(UTC+3) 雅典"},
    {"Asia/Jerusalem", 3 * kHour, "(UTC+3) Jerusalem", "(UTC+3) 耶路撒冷"},
    {"Europe/Istanbul", 3 * kHour, "(UTC+3) Istanbul", "(UTC+3) 伊斯坦堡"},
    {"Asia/Tehran", 3 * kHour + 30 * kMinute, "(UTC+3:30) Tehran", "(UTC+3:30) 德黑蘭"},
    {"Asia/Dubai", 4 * kHour, "(UTC+4) Dubai", "(UTC+4) 杜拜"},
    {"Asia/Muscat", 4 * kHour, "(UTC+4) Muscat", "(UTC+4) 馬斯喀特"},
    {"Asia/Ashkhabad", 5 * kHour, "(UTC+5) Ashgabat", "(UTC+5) 阿什哈巴德"},
    {"Asia/Karachi", 5 * kHour, "(UTC+5) Karachi", "(UTC+5) 喀拉蚩"},
    {"Asia/Kolkata", 5 * kHour + 30 * kMinute, "(UTC+5:30) Kolkata", "(UTC+5:30) 加爾各答"},
    {"Asia/Colombo", 5 * kHour + 30 * kMinute, "(UTC+5:30) Colombo", "(UTC+5:30) 科倫坡"},
    {"Asia/Kathmandu", 5 * kHour + 45 * kMinute, "(UTC+5:45) Kathmandu", "(UTC+5:45) 加德滿都"},
    {"Asia/Almaty", 6 * kHour, "(UTC+6) Almaty", "(UTC+6) 阿拉木圖"},
    {"Asia/Yangon", 6 * kHour + 30 * kMinute, "(UTC+6:30) Yangon", "(UTC+6:30) 仰光"},
    {"Asia/Ho_Chi_Minh", 7 * kHour, "(UTC+7) Ho Chi Minh", "(UTC+7) 胡志明市"},
    {"Asia/Bangkok", 7 * kHour, "(UTC+7) Bangkok", "(UTC+7) 曼谷"},
    {"Asia/Jakarta", 7 * kHour, "(UTC+7) Jakarta", "(UTC+7) 雅加達"},
    {"Asia/Chongqing", 8 * kHour, "(UTC+8) Chongqing", "(UTC+8) 重慶"},
    {"Asia/Manila", 8 * kHour, "(UTC+8) Manila", "(UTC+8) 馬尼拉"},
    {"Australia/Perth", 8 * kHour, "(UTC+8) Perth", "(UTC+8) 珀斯"},
    {"Asia/Shanghai", 8 * kHour, "(UTC+8) Shanghai", "(UTC+8) 上海"},
    {"Asia/Taipei", 8 * kHour, "(UTC+8) Taipei", "(UTC+8) 台北"},
    {"Asia/Singapore", 8 * kHour, "(UTC+8) Singapore", "(UTC+8) 新加坡"},
    {"Asia/Hong_Kong", 8 * kHour, "(UTC+8) Hong Kong", "(UTC+8) 香港"},
    {"Asia/Tokyo", 9 * kHour, "(UTC+9) Tokyo", "(UTC+9) 東京"},
    {"Asia/Seoul", 9 * kHour, "(UTC+9) Seoul", "(UTC+9) 首爾"},
    {"Australia/Adelaide", 9 * kHour + 30 * kMinute, "(UTC+9:30) Adelaide", "(UTC+9:30) 阿德萊德"},
    {"Australia/Brisbane", 10 * kHour, "(UTC+10) Brisbane", "(UTC+10) 布里斯本"},
    {"Australia/Sydney", 10 * kHour, "(UTC+10) Sydney", "(UTC+10) 悉尼"},
    {"Pacific/Norfolk", 11 * kHour, "(UTC+11) Norfolk Island", "(UTC+11) 諾福克島"},
    {"Pacific/Auckland", 12 * kHour, "(UTC+12) New Zealand", "(UTC+12) 紐西蘭"},
    {"Pacific/Chatham", 12 * kHour + 45 * kMinute, "(UTC+12:45) Chatham Islands", "(UTC+12:45) 查塔姆群島"},
    {"Pacific/Fakaofo", 13 * kHour, "(UTC+13) Tokelau", "(UTC+13) 托克勞"},
}};

// Keyed by minutes as the page's own table has it, entries kept as they are: the negative half
// mirrors zones east of UTC, -200 and -120 name zones of other offsets, -540 and -420 name
// zones of no such offset, and 270 (Kabul) has no entry in the known list.
const std::map<int, const char *> &fixedZones()
{
    // Built on the first call and shared by later ones. The values point at string literals, which
    // live as long as the program, so the map owns no text. Both signs can lead to the same id:
    // -570 and 570 each give Australia/Adelaide.
    static const std::map<int, const char *> zones = {
        {-720, "Pacific/Fakaofo"},
        {-660, "Pacific/Chatham"},
        {-600, "Pacific/Auckland"},
        {-570, "Australia/Adelaide"},
        {-540, "Australia/ACT"},
        {-480, "Asia/Hong_Kong"},
        {-420, "Pacific/Honolulu"},
        {-360, "US/Mountain"},
        {-300, "America/Chicago"},
        {-240, "America/New_York"},
        {-210, "America/Caracas"},
        {-200, "America/Los_Angeles"},
        {-180, "America/Argentina/Buenos_Aires"},
        {-120, "Atlantic/Reykjavik"},
        {-60, "Europe/London"},
        {0, "Etc/UTC"},
        {60, "Europe/Berlin"},
        {120, "Europe/Athens"},
        {180, "Europe/Moscow"},
        {210, "Asia/Tehran"},
        {240, "Asia/Dubai"},
        {270, "Asia/Kabul"},
        {300, "Asia/Karachi"},
        {330, "Asia/Kolkata"},
        {345, "Asia/Kathmandu"},
        {360, "Asia/Almaty"},
        {390, "Asia/Yangon"},
        {420, "Asia/Bangkok"},
        {480, "Asia/Shanghai"},
        {540, "Asia/Tokyo"},
        {570, "Australia/Adelaide"},
        {600, "Australia/Sydney"},
        {660, "Pacific/Norfolk"},
        {720, "Pacific/Fakaofo"},
    };
    return zones;
}

} // namespace

// Hands out a view of the constant table, not a copy. The table has static storage, so the span
// and the pointers in its entries stay valid for the life of the program.
std::span<const TimeZone::Entry> TimeZone::trTimezone()
{
    return kZones;
}

// Accepts only the exact spelling in the list. The comparison is case-sensitive and knows no
// aliases: "Asia/Kolkata" passes, while "asia/kolkata" and "Asia/Calcutta" do not.
bool TimeZone::isKnownId(const QString &id)
{
    // Empty stands for "no zone chosen" in the functions below, so it is not an id and needs no
    // scan.
    if (id.isEmpty())
        return false;
    for (const Entry &entry : kZones)
        if (id == QLatin1String(entry.id))
            return true;
    return false;
}

// Reads the region on each call and keeps no copy, so the answer follows the configuration as it
// is at that moment.
QString TimeZone::defaultChartTimezoneId()
{
    // The other regions get a null QString, which also counts as empty, so callers can test it
    // with isEmpty().
    return AppConfigs::instance().clientRegion == ClientRegion::tw ? QStringLiteral("Asia/Taipei") : QString();
}

// The chosen id goes out as stored and is not compared with kZones here; a caller that needs a
// listed zone has to ask isKnownId itself.
QString TimeZone::pinnedChartTimezoneId()
{
    const QString &chosen = LocalSettings::instance().chartTimezoneId();
    // The default is worked out only when there is no choice. Either way the caller gets a string
    // of its own, which does not follow later changes of the setting.
    return chosen.isEmpty() ? defaultChartTimezoneId() : chosen;
}

// Looks for the exact key and never for the nearest one: 330 gives "Asia/Kolkata" and 345 gives
// "Asia/Kathmandu", but 340 gives nothing.
std::optional<QString> TimeZone::getTimezoneId(int minutes)
{
    // find leaves the constant map as it is, and a miss has to be caught before the iterator is
    // read.
    const auto it = fixedZones().find(minutes);
    if (it == fixedZones().end())
        return std::nullopt;
    return QString::fromLatin1(it->second);
}

// Needs no await of its own: each path ends in co_return, so the body runs through without
// suspending.
QCoro::Task<std::optional<QString>> TimeZone::getLocalTimezone(int minutes)
{
    // Brought to the unit of Entry::offsetMs, so that one value serves both comparisons below: 480
    // minutes become 28800000.
    const qint64 target = qint64(minutes) * kMinute;
    // An instant is needed because the local offset depends on the date: a machine in Berlin is
    // 3600 seconds ahead of UTC in January and 7200 in July. The time comes from the mds clock,
    // while the conversion uses the machine's local zone.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(mds::Clock::instance().nowMs(), Qt::LocalTime);
    // offsetFromUtc counts in seconds, hence the factor: 28800 seconds become 28800000, equal to
    // the target for 480 minutes.
    const qint64 present = qint64(now.offsetFromUtc()) * 1000;
    if (present != target)
        co_return std::nullopt;
    // An id that is empty or not in the list simply matches no entry below.
    const QString system = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    // Both the listed offset and the id must agree. Berlin is listed at 2 hours, so a request for
    // 120 minutes finds it in summer; in winter a request for 60 passes the check above but finds
    // no entry here.
    for (const Entry &entry : kZones)
        if (entry.offsetMs == target && system == QLatin1String(entry.id))
            co_return QString::fromLatin1(entry.id);
    // Reached when the offset is right but the machine's zone is not listed with it, as for
    // Asia/Macau at 480 minutes.
    co_return std::nullopt;
}
