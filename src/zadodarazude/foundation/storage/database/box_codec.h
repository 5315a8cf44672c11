#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

// The stored form of a record: record adapters write and read their fields through these, each
// value tagged with its kind so a reader can tell a missing or foreign field from a wrong one.
//
// A record adapter is a type with `using Record = ...;`, `static constexpr int typeId`,
// `static void write(BoxWriter &, const Record &)` and
// `static std::optional<Record> read(BoxReader &)`.

enum class BoxValueKind : quint8 { null = 0, boolean = 1, integer = 2, real = 3, text = 4, bytes = 5, record = 6 };

class BoxWriter final
{
public:
    // Untagged, for field counts and field numbers.
    void writeByte(quint8 value);

    void writeNull();
    void writeBool(bool value);
    void writeInt(qint64 value);
    void writeDouble(double value);
    void writeString(const QString &value);
    void writeBytes(const QByteArray &value);
    void writeOptionalString(const std::optional<QString> &value);

    // A record inside a record, tagged with its adapter's type id.
    template <class Adapter>
    void writeRecord(const typename Adapter::Record &record)
    {
        writeTag(BoxValueKind::record);
        writeByte(quint8(Adapter::typeId));
        Adapter::write(*this, record);
    }

    const QByteArray &data() const { return _data; }

private:
    void writeTag(BoxValueKind kind) { _data.append(char(kind)); }

    QByteArray _data;
};

// Reads what BoxWriter wrote. A read past the end or of the wrong kind marks the reader failed
// and gives a default value; every later read fails too, so an adapter checks ok() once.
class BoxReader final
{
public:
    explicit BoxReader(QByteArray data) : _data(std::move(data)) {}

    bool ok() const { return !_failed; }
    bool atEnd() const { return _pos >= _data.size(); }
    // The kind of the next value; none at the end.
    std::optional<BoxValueKind> peekKind() const;

    quint8 readByte();

    void readNull();
    bool readBool();
    qint64 readInt();
    double readDouble();
    QString readString();
    QByteArray readBytes();
    // A text or the null value.
    std::optional<QString> readOptionalString();
    // Skips one tagged value of any kind.
    void skipValue();

    template <class Adapter>
    std::optional<typename Adapter::Record> readRecord()
    {
        if (!expect(BoxValueKind::record) || readByte() != quint8(Adapter::typeId)) {
            _failed = true;
            return std::nullopt;
        }
        auto record = Adapter::read(*this);
        if (!record)
            _failed = true;
        return record;
    }

    void fail() { _failed = true; }

private:
    bool expect(BoxValueKind kind);
    bool take(qsizetype count, const char *&at);
    quint32 readLength();

    QByteArray _data;
    qsizetype _pos = 0;
    bool _failed = false;
};
