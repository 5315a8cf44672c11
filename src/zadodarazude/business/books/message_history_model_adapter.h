#pragma once

#include "business/books/message_history_model.h"
#include "foundation/storage/database/box_codec.h"
#include "foundation/storage/database/database_manager.h"

#include <optional>

// The stored form of a history record (type id 0): its 20 values in a fixed order that differs
// from the record's own (ticket number fifth, quantity and commission before the profit figures,
// stop loss before take profit), each tagged with its kind. A record that does not read back as
// written (a value of another kind, a side or status index outside its enumeration, too few
// values) fails as a whole with one log line; a box's values() then leaves it out.
struct MessageHistoryModelAdapter
{
    using Record = MessageHistoryModel;
    static constexpr int typeId = DatabaseManager::kMessageHistoryTypeId;
    static constexpr int kValueCount = 20;

    static void write(BoxWriter &writer, const MessageHistoryModel &record);
    static std::optional<MessageHistoryModel> read(BoxReader &reader);
};
