#pragma once

#include <ravlen_mds/util/json.h>

#include <QDateTime>
#include <QDebug>
#include <QList>
#include <QString>
#include <QStringList>

#include <any>
#include <concepts>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

// A back-office entity: a record of optional fields with a generated reader and writer. The
// reader gives none only when the record as a whole cannot be read; error then says why.
template <class T>
concept JsonEntity = requires(const Json &json, const T &entity, QString *error) {
    { T::kTypeName } -> std::convertible_to<const char *>;
    { T::fromJson(json, error) } -> std::same_as<std::optional<T>>;
    { entity.toJson() } -> std::same_as<Json>;
};

// The names debug lines give the wanted types.
template <class T>
QString jsonTypeName()
{
    if constexpr (std::is_same_v<T, QString>)
        return QStringLiteral("String");
    else if constexpr (std::is_same_v<T, bool>)
        return QStringLiteral("bool");
    else if constexpr (std::is_integral_v<T>)
        return QStringLiteral("int");
    else if constexpr (std::is_floating_point_v<T>)
        return QStringLiteral("double");
    else if constexpr (std::is_same_v<T, QDateTime>)
        return QStringLiteral("DateTime");
    else if constexpr (std::is_same_v<T, Json>)
        return QStringLiteral("Map<String, dynamic>");
    else if constexpr (JsonEntity<T>)
        return QLatin1String(T::kTypeName);
    else
        return QStringLiteral("unknown");
}

// The one registry of back-office entity types and the converter that every generated
// reader uses. Conversions never throw: a failure gives none and a line on the debug output
// (never the log file). Shared through jsonConvert(); stateless after construction.
class JsonConvert final
{
public:
    // Builds an entity from a JSON object; an empty std::any when the record fails.
    using ConvertFunc = std::function<std::any(const Json &object)>;
    struct Entry {
        int position;  // list conversion tries entries in this order
        QString typeName;
        ConvertFunc convert;
    };

    JsonConvert();

    const std::vector<Entry> &convertFuncMap() const { return _entries; }
    const Entry *find(const QString &typeName) const;

    // value converted to T: text, integer, real, date-time, boolean, JSON object or a
    // registered entity.
    template <class T>
    std::optional<T> convert(const Json &value) const;

    // As convert; M may also be a QList of a registered entity, read from a JSON array.
    template <class M>
    std::optional<M> fromJsonAsT(const Json &json) const;

    // The text form of a value: a text unchanged, numbers as the terminal writes them (a real
    // always with a point or exponent), true/false; objects and arrays as compact JSON.
    static QString textForm(const Json &value);

    static void debugLine(const QString &line) { qDebug().noquote() << line; }

private:
    template <class T>
    std::optional<T> convertValue(const Json &value, QString &error, bool &quiet) const;

    std::vector<Entry> _entries;
};

// Created on first use.
const JsonConvert &jsonConvert();

namespace jsonconvertdetail {

template <class T>
struct ListOf {
    static constexpr bool value = false;
};
template <class T>
struct ListOf<QList<T>> {
    static constexpr bool value = true;
    using Element = T;
};

std::optional<qint64> toInteger(const QString &text);
std::optional<double> toReal(const QString &text);
std::optional<QDateTime> toDateTime(const QString &text);

} // namespace jsonconvertdetail

template <class T>
std::optional<T> JsonConvert::convertValue(const Json &value, QString &error, bool &quiet) const
{
    if constexpr (std::is_same_v<T, QString>) {
        return textForm(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        if (value.is_boolean())
            return value.get<bool>();
        const QString s = textForm(value);
        if (s == QLatin1String("0") || s == QLatin1String("1"))
            return s == QLatin1String("1");
        return s == QLatin1String("true");
    } else if constexpr (std::is_integral_v<T>) {
        static_assert(std::is_signed_v<T>, "integers convert to signed types");
        const auto n = value.is_number_integer() && !value.is_number_unsigned()
            ? std::optional<qint64>(value.get<qint64>())
            : jsonconvertdetail::toInteger(textForm(value));
        quiet = !n;  // a text that is no number is none without a line
        if (!n)
            return std::nullopt;
        if (*n < qint64(std::numeric_limits<T>::min()) || *n > qint64(std::numeric_limits<T>::max())) {
            error = QStringLiteral("integer out of range");
            return std::nullopt;
        }
        return T(*n);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (value.is_number())
            return T(value.get<double>());
        const auto x = jsonconvertdetail::toReal(textForm(value));
        if (!x)
            error = QStringLiteral("FormatException: Invalid double");
        return x ? std::optional<T>(T(*x)) : std::nullopt;
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        const auto date = jsonconvertdetail::toDateTime(textForm(value));
        if (!date)
            error = QStringLiteral("FormatException: Invalid date format");
        return date;
    } else if constexpr (std::is_same_v<T, Json>) {
        if (!value.is_object()) {
            error = QStringLiteral("type is not a subtype of type 'Map'");
            return std::nullopt;
        }
        return value;
    } else if constexpr (JsonEntity<T>) {
        if (!find(QLatin1String(T::kTypeName))) {
            error = jsonTypeName<T>() + QStringLiteral(" unimplemented");
            return std::nullopt;
        }
        if (!value.is_object()) {
            error = QStringLiteral("type is not a subtype of type 'Map<String, dynamic>'");
            return std::nullopt;
        }
        return T::fromJson(value, &error);
    } else {
        static_assert(sizeof(T) == 0, "no JSON conversion for this type");
    }
}

template <class T>
std::optional<T> JsonConvert::convert(const Json &value) const
{
    if (value.is_null())
        return std::nullopt;
    QString error;
    bool quiet = false;
    std::optional<T> result = convertValue<T>(value, error, quiet);
    if (!result && !quiet)
        debugLine(QStringLiteral("asT<") + jsonTypeName<T>() + QStringLiteral("> ") + error);
    return result;
}

template <class M>
std::optional<M> JsonConvert::fromJsonAsT(const Json &json) const
{
    if constexpr (jsonconvertdetail::ListOf<M>::value) {
        using E = typename jsonconvertdetail::ListOf<M>::Element;
        static_assert(JsonEntity<E>, "lists convert only to registered entities");
        const QString listName = QStringLiteral("List<") + jsonTypeName<E>() + u'>';
        if (!json.is_array()) {
            if (!json.is_null())
                debugLine(QStringLiteral("asT<") + listName + QStringLiteral("> ") + listName
                          + QStringLiteral(" unimplemented"));
            return std::nullopt;
        }
        if (!find(QLatin1String(E::kTypeName))) {
            debugLine(listName + QStringLiteral(" not found"));
            return std::nullopt;
        }
        M list;
        list.reserve(json.size());
        // An element that is no object or does not read becomes an empty entity, so the list
        // keeps the array's length.
        for (const Json &element : json)
            list.append(element.is_object() ? E::fromJson(element).value_or(E{}) : E{});
        return list;
    } else {
        return convert<M>(json);
    }
}

// The generated readers and writers: every key in declaration order, a missing, null or
// unconvertible value leaves its field unset, and an unset field is written as null.
namespace JsonMapper {

template <class T>
void read(const Json &json, const char *key, std::optional<T> &field)
{
    if (!json.is_object())
        return;
    const auto it = json.find(key);
    if (it == json.end())
        return;
    if (auto value = jsonConvert().convert<T>(*it))
        field = std::move(*value);
}

// A list of entities: an element that does not convert becomes an empty entity. Anything
// but an array or null under the key fails the whole record.
template <JsonEntity E>
bool readList(const Json &json, const char *key, std::optional<QList<E>> &field, QString *error)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return true;
    if (!it->is_array()) {
        if (error)
            *error = QStringLiteral("\"%1\" is not a list").arg(QLatin1String(key));
        return false;
    }
    QList<E> list;
    list.reserve(it->size());
    for (const Json &element : *it)
        list.append(jsonConvert().convert<E>(element).value_or(E{}));
    field = std::move(list);
    return true;
}

// A list of untyped values, copied as it is.
bool readRawList(const Json &json, const char *key, std::optional<Json> &field, QString *error);

// A value of any kind, kept exactly as it came; null leaves the field unset.
inline void readAny(const Json &json, const char *key, std::optional<Json> &field)
{
    if (!json.is_object())
        return;
    const auto it = json.find(key);
    if (it != json.end() && !it->is_null())
        field = *it;
}

// A list of texts: each element in its text form, an element that gives none becomes the empty
// text. Anything but an array or null under the key fails the whole record.
bool readTextList(const Json &json, const char *key, std::optional<QStringList> &field, QString *error);

inline Json write(const std::optional<QString> &field)
{
    return field ? Json(field->toStdString()) : Json(nullptr);
}
inline Json write(const std::optional<Json> &field)
{
    return field ? *field : Json(nullptr);
}
inline Json write(const std::optional<qint64> &field)
{
    return field ? Json(*field) : Json(nullptr);
}
inline Json write(const std::optional<bool> &field)
{
    return field ? Json(*field) : Json(nullptr);
}
inline Json write(const std::optional<QStringList> &field)
{
    if (!field)
        return nullptr;
    Json array = Json::array();
    for (const QString &text : *field)
        array.push_back(text.toStdString());
    return array;
}
template <JsonEntity E>
Json write(const std::optional<QList<E>> &field)
{
    if (!field)
        return nullptr;
    Json array = Json::array();
    for (const E &entity : *field)
        array.push_back(entity.toJson());
    return array;
}

} // namespace JsonMapper
