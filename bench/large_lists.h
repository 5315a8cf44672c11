#pragma once

// What the large-list benchmarks share: a broker's symbol list as the server sends it, a busy
// account's ticket list, and the process's memory as Linux reports it.

#include <ravlen_mds/util/json.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <malloc.h>

#include <string>

namespace bench_lists {

// A large broker's symbol-list message: rows of every field an own server sends.
inline Json symbolListMessage(int rows)
{
    Json list = Json::array();
    for (int i = 0; i < rows; ++i) {
        const std::string base = "B" + std::to_string(i);
        list.push_back({{"sym", base + "/USD"}, {"dec", 5}, {"eodBid", 1.08512}, {"eodAsk", 1.08532},
                        {"bodBid", 1.08401}, {"bodAsk", 1.08421}, {"prevClose", 1.085}, {"baseCCY", base},
                        {"secSubType", "0"}, {"termCCY", "USD"}, {"contractSz", "100000"}, {"maxQty", 1000000},
                        {"minQty", 1000}, {"qtyDec", 0}, {"pip", 0.0001}, {"secType", 1}, {"secTypeName", "FX"},
                        {"symbolGroup", "Forex majors"}, {"minimumLot", 0.01}, {"lotSize", 100000},
                        {"method", "ADD"}});
    }
    Json message = Json::object();
    message["MT"] = "SymListReq";
    message["CfgSymAry"] = std::move(list);
    return message;
}

// A busy account's open tickets as the server lists them, over symbols "S<n>/USD": every field
// an own server sends, then the key that follows the list.
inline std::string ticketListText(int tickets, int symbols)
{
    Json list = Json::array();
    for (int i = 0; i < tickets; ++i) {
        list.push_back({{"acct", "1001"},
                        {"tktId", std::to_string(7000000 + i)},
                        {"sym", "S" + std::to_string(i % symbols) + "/USD"},
                        {"side", i % 2 ? "2" : "1"},
                        {"opPx", 1.08 + 0.00001 * (i % 997)},
                        {"opQty", 1000 * (1 + i % 7)},
                        {"opCnvRt", 1},
                        {"opTm", "20241102-10:" + std::to_string(10 + i % 50) + ":00"},
                        {"user", "1001"},
                        {"dealCcy", "USD"},
                        {"subId", "0"},
                        {"clsPx", 0},
                        {"clsPL", 0},
                        {"clsQty", 0},
                        {"opCmsn", -1.5},
                        {"status", 0},
                        {"method", "ADD"}});
    }
    Json message = Json::object();
    message["MT"] = "GetTickets";
    message["TicketAry"] = std::move(list);
    message["Login"] = "1001";
    return message.dump();
}

// The process's resident bytes now, after handing freed memory back, so that what is counted is
// what is held.
inline double residentBytes()
{
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 : 0;
}

// The peak resident bytes since the last resetPeak().
inline double peakBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024.0;
    return 0;
}

inline void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Bytes the allocator has handed out and not had back (small chunks and mmapped blocks alike):
// unlike the resident size, blind to pages kept only by fragmentation.
inline double allocatedBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks) + double(info.hblkhd);
}

} // namespace bench_lists
