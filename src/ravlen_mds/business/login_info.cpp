#include "ravlen_mds/business/login_info.h"

#include "ravlen_mds/business/json_literal.h"

#include <QList>

#include <algorithm>
#include <utility>

namespace mds {

namespace {

void addNeedle(QList<QString> &needles, const QString &value)
{
    if (value.isEmpty())
        return;
    needles.append(value);
    // Request texts in the log carry the secret JSON-escaped; a quote or backslash in it
    // must not let the escaped form slip past.
    const QString quoted = jsonQuoted(value);
    const QString escaped = quoted.mid(1, quoted.size() - 2);
    if (escaped != value)
        needles.append(escaped);
}

} // namespace

QString LoginInfo::getProtectedLog(const QString &text) const
{
    if (text.isEmpty())
        return text;
    QList<QString> needles;
    // The login is masked only beside a password, as the session has one; secrets always.
    if (!password.isEmpty())
        addNeedle(needles, login);
    addNeedle(needles, password);
    if (passwordHash)
        addNeedle(needles, *passwordHash);
    addNeedle(needles, token);
    if (needles.isEmpty())
        return text;

    // Mark every character covered by any occurrence first, so a secret that overlaps or
    // contains another (a password holding the login) is masked whole, not in pieces.
    QList<std::pair<qsizetype, qsizetype>> ranges;
    for (const QString &needle : std::as_const(needles)) {
        for (qsizetype at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + 1))
            ranges.append({at, at + needle.size()});
    }
    if (ranges.isEmpty())
        return text;
    std::sort(ranges.begin(), ranges.end());

    QString out;
    qsizetype written = 0;
    qsizetype i = 0;
    while (i < ranges.size()) {
        const qsizetype start = ranges[i].first;
        qsizetype end = ranges[i].second;
        // Overlapping hits merge; hits that only touch stay separate, as one "***" each.
        for (++i; i < ranges.size() && ranges[i].first < end; ++i)
            end = std::max(end, ranges[i].second);
        out += text.mid(written, start - written);
        out += QStringLiteral("***");
        written = end;
    }
    out += text.mid(written);
    return out;
}

void LoginInfo::clear()
{
    token.clear();
    login.clear();
    password.clear();
    passwordHash.reset();
    serverVersion = BraskVersion{};
}

} // namespace mds
