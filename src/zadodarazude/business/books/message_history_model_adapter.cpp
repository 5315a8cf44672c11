/*
 * Writes a history record as a run of tagged values and rebuilds it from them. Position is the
 * only link between the two directions: write puts out the values one after another, and read must
 * ask for them in the same order, so the two change together. read goes through ValueReader, which
 * keeps the first problem and turns the later reads into empty results; that lets read run
 * straight through and check for failure once, at the end. The indexes read passes only name the
 * value in the log line.
 */
#include "business/books/message_history_model_adapter.h"

#include "foundation/utils/log.h"

namespace {

// An absent number is still written, as a null. Leaving it out would move the later values one
// place forward and break the reading of the whole record.
void writeOptionalInt(BoxWriter &writer, const std::optional<qint64> &value)
{
    if (value)
        writer.writeInt(*value);
    else
        writer.writeNull();
}

void writeOptionalDouble(BoxWriter &writer, const std::optional<double> &value)
{
    if (value)
        writer.writeDouble(*value);
    else
        writer.writeNull();
}

// Reads the stored values in order and remembers the first one that is not what it should be;
// after that every read gives a default and the record is thrown away.
class ValueReader
{
public:
    // Only a reference is kept, so the reader has to outlive this object.
    explicit ValueReader(BoxReader &reader) : _reader(reader) {}

    bool failed() const { return _problem.has_value(); }
    // Valid only once failed() is true, as it reads the optional without a check.
    const QString &problem() const { return *_problem; }

    std::optional<qint64> optionalInt(int index)
    {
        // An empty result means either a stored null, which is fine, or a failure; only failed()
        // tells them apart.
        return take<qint64>(index, BoxValueKind::integer, [this] { return _reader.readInt(); });
    }
    std::optional<double> optionalDouble(int index)
    {
        return take<double>(index, BoxValueKind::real, [this] { return _reader.readDouble(); });
    }
    std::optional<QString> optionalText(int index)
    {
        return take<QString>(index, BoxValueKind::text, [this] { return _reader.readString(); });
    }
    std::optional<MessageHistoryModel::Number> optionalNumber(int index)
    {
        // take accepts a single kind, so the commission has its own switch: the stored tag picks
        // the variant's alternative, and an integer 5 comes back as qint64 5, not as 5.0.
        const std::optional<BoxValueKind> kind = next(index);
        if (!kind)
            return std::nullopt;
        switch (*kind) {
        case BoxValueKind::null: _reader.readNull(); return std::nullopt;
        case BoxValueKind::integer: return checked(index, MessageHistoryModel::Number(_reader.readInt()));
        case BoxValueKind::real: return checked(index, MessageHistoryModel::Number(_reader.readDouble()));
        default: fail(index, QStringLiteral("not a number")); return std::nullopt;
        }
    }
    // An index into an enumeration of count values: an integer in range, nothing else.
    std::optional<int> index(int index, int count)
    {
        const std::optional<BoxValueKind> kind = next(index);
        if (!kind)
            return std::nullopt;
        // A stored null ends here too: unlike the optional values, a side or a status must be
        // present.
        if (*kind != BoxValueKind::integer) {
            fail(index, QStringLiteral("not an integer"));
            return std::nullopt;
        }
        const qint64 value = _reader.readInt();
        // Checked before the range, because the number from a read that failed means nothing.
        if (!_reader.ok()) {
            fail(index, QStringLiteral("unreadable"));
            return std::nullopt;
        }
        // With a count of 24, 23 passes and 24 fails as "index 24 outside 0..23". The test is made
        // on the 64-bit value, so a huge number cannot wrap into the range when narrowed to int.
        if (value < 0 || value >= count) {
            fail(index, QStringLiteral("index %1 outside 0..%2").arg(value).arg(count - 1));
            return std::nullopt;
        }
        return int(value);
    }

private:
    std::optional<BoxValueKind> next(int index)
    {
        // After a failure the reader may stand at a value nobody consumed, so nothing more is read
        // from it.
        if (failed())
            return std::nullopt;
        const std::optional<BoxValueKind> kind = _reader.peekKind();
        if (!kind)
            fail(index, QStringLiteral("missing"));
        return kind;
    }
    template <class T, class Read>
    std::optional<T> take(int index, BoxValueKind wanted, Read read)
    {
        const std::optional<BoxValueKind> kind = next(index);
        if (!kind)
            return std::nullopt;
        if (*kind == BoxValueKind::null) {
            // The null is consumed as well, so that the next call meets the next value.
            _reader.readNull();
            return std::nullopt;
        }
        if (*kind != wanted) {
            fail(index, QStringLiteral("of kind %1").arg(int(*kind)));
            return std::nullopt;
        }
        // read() runs while the argument is built, so checked sees the reader's state after the
        // read.
        return checked(index, T(read()));
    }
    template <class T>
    std::optional<T> checked(int index, T value)
    {
        if (!_reader.ok()) {
            fail(index, QStringLiteral("unreadable"));
            return std::nullopt;
        }
        return value;
    }
    void fail(int index, const QString &what)
    {
        // Later problems would only follow from the first one, so the first text is kept.
        if (!_problem)
            _problem = QStringLiteral("value %1 %2").arg(index).arg(what);
    }

    BoxReader &_reader;
    std::optional<QString> _problem;
};

} // namespace

void MessageHistoryModelAdapter::write(BoxWriter &writer, const MessageHistoryModel &record)
{
    writeOptionalInt(writer, record.spareInteger);
    writer.writeOptionalString(record.symbol);
    writeOptionalDouble(writer, record.lots);
    writer.writeString(record.openTimeText);
    writer.writeString(record.closeTimeText);
    writer.writeString(record.ticketNumber);
    writer.writeInt(qint64(record.side));
    writer.writeInt(qint64(record.status));
    writeOptionalDouble(writer, record.quantity);
    // The alternative held decides the tag, which optionalNumber uses to restore the same
    // alternative.
    if (!record.commission)
        writer.writeNull();
    else if (const auto *whole = std::get_if<qint64>(&*record.commission))
        writer.writeInt(*whole);
    else
        writer.writeDouble(std::get<double>(*record.commission));
    writeOptionalDouble(writer, record.conversionRate);
    writeOptionalDouble(writer, record.openPL);
    writeOptionalDouble(writer, record.closePL);
    writeOptionalDouble(writer, record.openPrice);
    writeOptionalDouble(writer, record.closePrice);
    writeOptionalDouble(writer, record.swap);
    writeOptionalDouble(writer, record.stopLoss);
    writeOptionalDouble(writer, record.takeProfit);
    writeOptionalInt(writer, record.priceDecimals);
    writer.writeOptionalString(record.comment);
}

std::optional<MessageHistoryModel> MessageHistoryModelAdapter::read(BoxReader &reader)
{
    ValueReader in(reader);
    MessageHistoryModel record;
    record.spareInteger = in.optionalInt(0);
    // A record kept without a symbol shows an empty one.
    record.symbol = in.optionalText(1).value_or(QString());
    record.lots = in.optionalDouble(2);
    record.openTimeText = in.optionalText(3).value_or(QString());
    record.closeTimeText = in.optionalText(4).value_or(QString());
    record.ticketNumber = in.optionalText(5).value_or(QString());
    // Kept as optionals until the check below: index() gives an empty result only when the reading
    // has failed, so past that check both hold a value.
    const std::optional<int> side = in.index(6, kHistoryOrderSideCount);
    const std::optional<int> status = in.index(7, kHistoryOrderStatusCount);
    record.quantity = in.optionalDouble(8);
    record.commission = in.optionalNumber(9);
    record.conversionRate = in.optionalDouble(10);
    record.openPL = in.optionalDouble(11);
    record.closePL = in.optionalDouble(12);
    record.openPrice = in.optionalDouble(13);
    record.closePrice = in.optionalDouble(14);
    record.swap = in.optionalDouble(15);
    record.stopLoss = in.optionalDouble(16);
    record.takeProfit = in.optionalDouble(17);
    record.priceDecimals = in.optionalInt(18);
    record.comment = in.optionalText(19);
    if (in.failed()) {
        // A wrong kind or an index out of range is noticed here and not by the reader, so the
        // reader has to be told.
        reader.fail();
        Log::w(QStringLiteral("MessageHistoryModelAdapter--read--skipped: ") + in.problem());
        return std::nullopt;
    }
    record.side = HistoryOrderSide(*side);
    record.status = HistoryOrderStatus(*status);
    return record;
}
