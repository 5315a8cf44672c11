/*
 * Sends the row count of a book tab as an event on the business bus, and merges such events into a
 * map in which tabs the event does not name keep their counts.
 */
#include "business/books/book_panel_tab_count.h"

#include <ravlen_mds/business/event_buses.h>

#include <limits>

void publishBookPanelTabCount(BookPanelTitleType tab, int count)
{
    Json event = Json::object();
    event["type"] = kBookPanelTabCountAction.toStdString();
    event["value"] = Json::object({{bookPanelTitleValue(tab).toStdString(), count}});
    mds::businessEventBus().fire(std::move(event));
}

bool mergeBookPanelTabCounts(const Json &event, std::map<QString, int> &counts)
{
    if (!event.is_object())
        return false;
    const auto type = event.find("type");
    const auto value = event.find("value");
    if (type == event.end() || !type->is_string() || type->get<std::string>() != kBookPanelTabCountAction.toStdString()
        || value == event.end() || !value->is_object())
        return false;
    for (const auto &[key, count] : value->items()) {
        // The unsigned case is tested first because is_number_integer() is true for unsigned
        // values too, and a very large one would wrap when read as int64. A count of 3000000000 is
        // above 2147483647, so the entry is passed over and an earlier count for that tab stays.
        if (count.is_number_unsigned()) {
            if (count.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<int>::max()))
                counts[QString::fromStdString(key)] = int(count.get<std::uint64_t>());
        } else if (count.is_number_integer()) {
            const std::int64_t n = count.get<std::int64_t>();
            if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
                counts[QString::fromStdString(key)] = int(n);
        }
    }
    return true;
}
