/*
 * Parses a server version from JSON into its text plus, when well formed, four numbers, and orders
 * versions by those numbers to decide which behaviour the server supports. The text survives a
 * failed parse, so it can still be shown, while a threshold test on it fails.
 */
#include "ravlen_mds/business/brask_version.h"

#include <QRegularExpression>
#include <QStringList>

namespace mds {

BraskVersion BraskVersion::of(const Json &value)
{
    if (value.is_null())
        return {};
    if (!value.is_string()) {
        BraskVersion version;
        version.text = QString::fromStdString(value.dump());
        return version;
    }
    const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    if (text.isEmpty())
        return {};
    BraskVersion version;
    version.text = text;
    const QStringList pieces = text.split(QLatin1Char('.'));
    if (pieces.size() < 1 || pieces.size() > 4)
        return version;
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    std::array<int, 4> numbers{0, 0, 0, 0};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        // Nine digits at most keep each group below the int limit, so toInt cannot overflow; one
        // bad group leaves the whole version without numbers.
        if (!digits.match(pieces[i]).hasMatch() || pieces[i].size() >= 10)
            return version;
        numbers[std::size_t(i)] = pieces[i].toInt();
    }
    version.numbers = numbers;
    return version;
}

int BraskVersion::compareTo(const BraskVersion &other) const
{
    if (!numbers || !other.numbers)
        return numbers ? 1 : (other.numbers ? -1 : 0);
    for (std::size_t i = 0; i < 4; ++i) {
        if ((*numbers)[i] != (*other.numbers)[i])
            return (*numbers)[i] < (*other.numbers)[i] ? -1 : 1;
    }
    return 0;
}

bool BraskVersion::replaceSendsFilledQty() const
{
    static const BraskVersion threshold = of(Json("20.0.2.7"));
    return *this >= threshold;
}

} // namespace mds
