#include "business/market_watch/models/symbol_model.h"

#include "business/market_watch/models/decimal_formats.h"
#include "business/market_watch/models/short_text.h"
#include "foundation/languages/message_tables.h"
#include "foundation/utils/number_text.h"
#include "foundation/utils/number_util.h"
#include "foundation/utils/string_utils.h"
#include "state/app_configs.h"
#include "state/app_images.h"
#include "state/local_settings.h"
#include "state/session.h"
#include "state/settings_data_manager.h"

#include <ravlen_mds/business/chart/engine/chart_bar_upd.h>

#include <QRegularExpression>
#include <QUrl>

#include <array>
#include <bit>
#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// v with n fixed decimals, as text and read back.
struct Fixed {
    char buf[NumberText::kBufferSize];
    int length = 0;

    Fixed(double value, int decimals) { length = NumberText::writeFixed(buf, value, decimals); }
    double value() const
    {
        double out = 0;
        const auto result = std::from_chars(buf, buf + length, out);
        return result.ec == std::errc() ? out : std::nan("");
    }
    QString text() const { return QString::fromLatin1(buf, length); }
};

double roundTrip(double value, int decimals)
{
    return Fixed(value, decimals).value();
}

double powerOfTen(int exponent)
{
    // The spread asks for its pip's power on every quote; the table holds std::pow's own results.
    constexpr int kLow = -32;
    constexpr int kHigh = 32;
    static const std::array<double, kHigh - kLow + 1> table = [] {
        std::array<double, kHigh - kLow + 1> powers{};
        for (int e = kLow; e <= kHigh; ++e)
            powers[size_t(e - kLow)] = std::pow(10.0, e);
        return powers;
    }();
    if (exponent < kLow || exponent > kHigh)
        return std::pow(10.0, exponent);
    return table[size_t(exponent - kLow)];
}

const QString &dashes()
{
    static const QString text = QStringLiteral("--");
    return text;
}

// Shows text in an observable. Most quotes leave a text as it was, often as the very buffer the
// observable already holds, and that costs neither a copy nor a compare of the characters.
// Inlined, as SymbolText::_showCopy: called from the price cells' two paths, the compiler kept
// them out of line, and a second of the ticker benchmark (BM_TickerTapeMarketWatch/mode:0,
// callgrind) took 186.6M instructions against 185.3M inlined.
Q_ALWAYS_INLINE void show(Observable<QString> &observable, const QString &text)
{
    const QString &shown = observable.value();
    if (sameShortText(shown, text))
        return;
    observable.set(text);
}

bool darkTheme()
{
    return LocalSettings::instance().isDarkMode();
}

// The arrow of a direction in the theme dark tells, which is the one in force: a quote reads it
// once for its three cells. Callgrind, instructions per quote, read per cell against once:
// BM_QuoteToRowModel 1,421 -> 1,397, BM_MarketWatchListLiveQuotes 1,449 -> 1,431.
const QString &arrowPath(PriceType type, bool dark)
{
    // The paths are built once per theme word; the skin decides which set applies.
    static std::array<std::array<QString, 3>, 2> cache;
    QString &slot = cache[dark ? 0 : 1][size_t(type)];
    if (slot.isEmpty()) {
        switch (type) {
        case PriceType::down:
            slot = DesktopImages::marketPriceDown();
            break;
        case PriceType::up:
            slot = DesktopImages::marketPriceUp();
            break;
        case PriceType::none:
            slot = QStringLiteral("assets/images/desktop_images/symbol_price_none_")
                   + (dark ? QStringLiteral("dark") : QStringLiteral("light")) + QStringLiteral(".png");
            break;
        }
    }
    return slot;
}

const QString &arrowPath(PriceType type)
{
    return arrowPath(type, darkTheme());
}

bool isMetaTraderServer()
{
    return AppConfigs::instance().serverKind != 0;
}

// A figure as the key of a kept text: equal bits make the same text, a NaN included.
quint64 bitsOf(double value)
{
    return std::bit_cast<quint64>(value);
}

} // namespace

// --- SymbolPrice ---

SymbolPrice::SymbolPrice() : iconName(arrowPath(PriceType::none)) {}

void SymbolPrice::update()
{
    _update(darkTheme());
}

void SymbolPrice::_update(bool dark)
{
    show(iconName, arrowPath(priceType, dark));
    // Compared with the text its followers would have had: the one the figure makes.
    if (priceText._pending)
        priceText._catchUp();
    priceText._fromFigure = false;
    priceText._showCopy(price, true);
}

QString SymbolPrice::priceTypeIconName() const
{
    return arrowPath(priceType);
}

// --- SymbolText ---

void SymbolText::set(QString value)
{
    if (_pending)
        _catchUp();
    _fromFigure = false;
    if (_value == value)
        return;
    _value = std::move(value);
    tell();
}

void SymbolText::_catchUp() const
{
    _pending = false;
    auto *self = const_cast<SymbolText *>(this);
    _owner->_make(*self, false);
}

void SymbolText::_show(const QString &text, bool tellChange)
{
    if (sameShortText(_value, text))
        return;
    _value = text;
    if (tellChange)
        tell();
}

Q_ALWAYS_INLINE void SymbolText::_showCopy(const QString &text, bool tellChange)
{
    if (sameShortText(_value, text))
        return;
    if (_value.size() != text.size())
        _value.resize(text.size());
    std::memcpy(_value.data(), text.constData(), std::size_t(text.size()) * sizeof(QChar));
    if (tellChange)
        tell();
}

// --- SymbolImage ---

QString SymbolImage::iconBase()
{
    const UserInfo &user = Session::instance().userInfo();
    const QString host = user.needUseIP() ? *user.connectIp : user.hostUrl;
    return QStringLiteral("https://") + host + QStringLiteral("/webtrader/symbol_icons/");
}

QString SymbolImage::iconAddress(const QString &name)
{
    return iconBase() + QString::fromLatin1(QUrl::toPercentEncoding(name)) + QStringLiteral(".png");
}

QString SymbolImage::iconVerifyName(const QString &address)
{
    const UserInfo &user = Session::instance().userInfo();
    if (!user.needUseIP() || QUrl(address).host() != QUrl(QStringLiteral("https://") + *user.connectIp).host())
        return {};
    return QUrl(QStringLiteral("https://") + user.hostUrl).host();
}

void SymbolImage::setImageName(const QString &name)
{
    if (!isMetaTraderServer()) {
        using mds::SecurityType;
        bool pair = secType == SecurityType::FOR || secType == SecurityType::Metals || secType == SecurityType::Crypto;
        if (secType == SecurityType::CFD) {
            const mds::SecSubtypeCFD sub = mds::secSubtypeCFDFromLoc(secSubType);
            pair = sub == mds::SecSubtypeCFD::Cryptos || sub == mds::SecSubtypeCFD::FX;
        }
        if (pair) {
            firstIconUrl = iconAddress(baseCcy.toUpper());
            secondIconUrl = iconAddress(termCcy.toUpper());
            isSingleIcon = false;
        } else {
            firstIconUrl = iconAddress(name);
            isSingleIcon = true;
        }
        return;
    }
    const auto [single, first, second] = splitCurrencies(name, baseCcy, profitMode, termCcy);
    if (single) {
        firstIconUrl = iconAddress(first);
        isSingleIcon = true;
    } else {
        firstIconUrl = iconAddress(first.toUpper());
        secondIconUrl = iconAddress(second.toUpper());
        isSingleIcon = false;
    }
}

std::tuple<bool, QString, QString> SymbolImage::splitCurrencies(const QString &name, QString base, int profitMode,
                                                                const QString &term)
{
    const qsizetype dot = name.indexOf(u'.');
    const QString stem = dot < 0 ? name : name.left(dot);
    static const QRegularExpression sixLetters(QStringLiteral("^[A-Za-z]{6}$"));
    if (profitMode == 0 && sixLetters.match(stem).hasMatch())
        return {false, stem.left(3), stem.right(3)};
    if (profitMode != 0)
        return {true, stem, QString()};
    if (base.isEmpty() && !term.isEmpty() && term.size() < stem.size()
        && stem.toUpper().endsWith(term.toUpper()))
        base = stem.left(stem.size() - term.size());
    return {false, base, term};
}

// --- DepthModel ---

QString DepthModel::trimTrailingZeros(const QString &text)
{
    if (!text.contains(u'.'))
        return text;
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u'0')
        --end;
    if (end > 0 && text[end - 1] == u'.')
        --end;
    return text.left(end);
}

namespace {

// Writes text into dst, reusing dst's buffer when it holds no other copy and is large enough.
// dst at length characters and writable: its buffer is kept when it holds no other copy and is
// large enough. Returns the end of the text, for writing backwards.
Q_ALWAYS_INLINE char16_t *writableEnd(QString &dst, int length)
{
    if (dst.size() != length)
        dst.resize(length);
    return reinterpret_cast<char16_t *>(dst.data()) + length;
}

void assignUtf16(QString &dst, const char16_t *text, int length)
{
    std::memcpy(writableEnd(dst, length) - length, text, std::size_t(length) * sizeof(char16_t));
}

// The number of decimal digits of v; 1 for 0.
Q_ALWAYS_INLINE int decimalDigits(quint64 v)
{
    static constexpr quint64 kPowers[] = {1ull,
                                          10ull,
                                          100ull,
                                          1000ull,
                                          10000ull,
                                          100000ull,
                                          1000000ull,
                                          10000000ull,
                                          100000000ull,
                                          1000000000ull,
                                          10000000000ull,
                                          100000000000ull,
                                          1000000000000ull,
                                          10000000000000ull,
                                          100000000000000ull,
                                          1000000000000000ull,
                                          10000000000000000ull,
                                          100000000000000000ull,
                                          1000000000000000000ull,
                                          10000000000000000000ull};
    // v | 1 has the digits of v (a power of ten above 1 is even) and a bit width of at least 1.
    const quint64 odd = v | 1;
    const int estimate = ((64 - std::countl_zero(odd)) * 1233) >> 12;  // 1233 / 4096 is just over log10(2)
    return estimate + (odd >= kPowers[estimate] ? 1 : 0);
}

void widen(char16_t *out, const char *text, int length)
{
    for (int i = 0; i < length; ++i)
        out[i] = char16_t(static_cast<unsigned char>(text[i]));
}

constexpr std::size_t kSizeBufferSize = NumberText::kBufferSize + 1;

// |x| * 10^n rounded to the nearest integer, when integer arithmetic gives NumberText::writeFixed's
// digits: the product is rounded in one step with an error under 2^-13 while below 2^40, so away
// from a tie its nearest integer is that of the exact value. Without decimals the product is x
// itself and its fraction exact, so a tie is decided here too, away from zero. False near a tie
// with decimals, beyond that range, or for a value that is not finite; then writeFixed decides.
Q_ALWAYS_INLINE bool quickUnits(double x, int n, quint64 &units)
{
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    constexpr double kLimit = 1099511627776.0;  // 2^40
    if (n < 0 || n > 15 || !std::isfinite(x))
        return false;
    const double scaled = std::fabs(x) * kPowers[n];
    if (!(scaled < kLimit))
        return false;
    // Truncation is the floor here (the value is not negative), without a call into libm.
    const quint64 whole = quint64(scaled);
    const double fraction = scaled - double(whole);
    if (n == 0) {
        units = whole + (fraction >= 0.5 ? 1 : 0);
        return true;
    }
    if (std::fabs(fraction - 0.5) <= 0x1p-10)
        return false;
    units = whole + (fraction > 0.5 ? 1 : 0);
    return true;
}

constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

// Writes the pair of digits of v (below 100) just before p; returns the first.
template <typename UInt>
Q_ALWAYS_INLINE char16_t *writePair(char16_t *p, UInt v)
{
    const unsigned pair = unsigned(v) * 2;
    *--p = char16_t(kDigitPairs[pair + 1]);
    *--p = char16_t(kDigitPairs[pair]);
    return p;
}

template <typename UInt>
char16_t *writeDigitsBackwards(char16_t *p, UInt units, int n, bool grouped)
{
    int left = n;
    for (; left >= 2; left -= 2) {
        p = writePair(p, units % 100);
        units /= 100;
    }
    if (left == 1) {
        *--p = char16_t(u'0' + units % 10);
        units /= 10;
    }
    if (n > 0)
        *--p = u'.';
    if (grouped) {
        for (; units >= 1000; units /= 1000) {
            const unsigned group = unsigned(units % 1000);
            p = writePair(p, group % 100);
            *--p = char16_t(u'0' + group / 100);
            *--p = u',';
        }
    } else {
        for (; units >= 100; units /= 100)
            p = writePair(p, units % 100);
    }
    // Below 1000 when grouped, below 100 otherwise.
    if (units >= 100) {
        p = writePair(p, units % 100);
        units /= 100;
    }
    if (units >= 10)
        return writePair(p, units);
    *--p = char16_t(u'0' + units);
    return p;
}

// Writes units as a number with n decimals backwards, ending just before end, with "," between
// every three digits of the integer part when grouped; returns the first character.
char16_t *writeUnitsBackwards(char16_t *end, quint64 units, int n, bool grouped)
{
    // Dividing 32-bit values by a constant takes a shorter multiply; most figures fit.
    if (units <= 0xffffffffu)
        return writeDigitsBackwards(end, quint32(units), n, grouped);
    return writeDigitsBackwards(end, units, n, grouped);
}

// The value a size is shown with and the letter of its unit (0 for none): the largest unit not
// above the size's magnitude. A NaN has no unit.
struct SizeUnit {
    double scaled;
    char16_t letter;
};

Q_ALWAYS_INLINE SizeUnit sizeUnit(double size)
{
    struct Unit {
        double value;
        char16_t letter;
    };
    // Smallest first: depth sizes mostly fall in the first few units.
    static constexpr Unit units[] = {{1e3, u'K'}, {1e6, u'M'}, {1e9, u'G'}, {1e12, u'T'}, {1e15, u'P'}, {1e18, u'E'}};
    const double magnitude = std::fabs(size);
    if (!(units[0].value <= magnitude))
        return {size, 0};
    std::size_t i = 1;
    while (i < std::size(units) && units[i].value <= magnitude)
        ++i;
    return {size / units[i - 1].value, units[i - 1].letter};
}

int writeSizeText(char16_t *out, int decimals, double size)
{
    const auto [scaled, letter] = sizeUnit(size);
    quint64 whole = 0;
    int length = 0;
    if (quickUnits(scaled, decimals, whole)) {
        // Trailing zeros of the decimals go, and the point with them when none is left.
        int n = decimals;
        while (n > 0 && whole % 10 == 0) {
            whole /= 10;
            --n;
        }
        char16_t digits[48];
        char16_t *end = digits + std::size(digits);
        const char16_t *first = writeUnitsBackwards(end, whole, n, false);
        // A negative value that rounds to zero keeps its "-", as in writeFixed; -0 is not below 0.
        if (scaled < 0)
            out[length++] = u'-';
        std::memcpy(out + length, first, std::size_t(end - first) * sizeof(char16_t));
        length += int(end - first);
    } else {
        char fixed[NumberText::kBufferSize];
        length = NumberText::writeFixed(fixed, scaled, decimals);
        if (std::memchr(fixed, '.', std::size_t(length)) != nullptr) {
            while (length > 0 && fixed[length - 1] == '0')
                --length;
            if (length > 0 && fixed[length - 1] == '.')
                --length;
        }
        widen(out, fixed, length);
    }
    if (letter != 0)
        out[length++] = letter;
    return length;
}

// The price text of DecimalFormatter::format into dst: the fixed text with its integer part
// grouped by ",".
void assignPriceText(QString &dst, double price, int decimals)
{
    if (!std::isfinite(price)) {
        dst = DecimalFormats::instance().get(decimals).format(price);
        return;
    }
    const int n = std::clamp(decimals, 0, NumberText::kMaxFixedDecimals);
    quint64 units = 0;
    if (quickUnits(price, n, units)) {
        // The length is known before the digits, so they go straight into dst's buffer.
        const bool negative = price < 0;
        const int intDigits = std::max(decimalDigits(units), n + 1) - n;
        const int length = int(negative) + intDigits + (intDigits - 1) / 3 + (n > 0 ? n + 1 : 0);
        char16_t *first = writeUnitsBackwards(writableEnd(dst, length), units, n, true);
        if (negative)
            *--first = u'-';
        return;
    }
    char fixed[NumberText::kBufferSize];
    const int length = NumberText::writeFixed(fixed, price, n);
    int point = length - 1;
    while (point >= 0 && fixed[point] != '.')
        --point;
    const int intEnd = point < 0 ? length : point;
    char16_t out[NumberText::kBufferSize + NumberText::kBufferSize / 3];
    int count = 0;
    int start = 0;
    if (intEnd > 0 && fixed[0] == '-') {
        out[count++] = u'-';
        start = 1;
    }
    const int digits = intEnd - start;
    for (int i = 0; i < digits; ++i) {
        if (i > 0 && (digits - i) % 3 == 0)
            out[count++] = u',';
        out[count++] = char16_t(fixed[start + i]);
    }
    widen(out + count, fixed + intEnd, length - intEnd);
    assignUtf16(dst, out, count + length - intEnd);
}

// The size text of formatSize into dst.
void assignSizeText(QString &dst, int decimals, double size)
{
    const auto [scaled, letter] = sizeUnit(size);
    quint64 whole = 0;
    if (!quickUnits(scaled, decimals, whole)) {
        char16_t buf[kSizeBufferSize];
        assignUtf16(dst, buf, writeSizeText(buf, decimals, size));
        return;
    }
    int n = decimals;
    while (n > 0 && whole % 10 == 0) {
        whole /= 10;
        --n;
    }
    const bool negative = scaled < 0;
    const int length = int(negative) + std::max(decimalDigits(whole), n + 1) + (n > 0 ? 1 : 0) + (letter != 0 ? 1 : 0);
    char16_t *end = writableEnd(dst, length);
    if (letter != 0)
        *--end = letter;
    char16_t *first = writeUnitsBackwards(end, whole, n, false);
    if (negative)
        *--first = u'-';
}

// Long enough for a signed figure of the quick path: at most 13 integer digits, a point, 15
// decimals and a sign.
constexpr int kSignedTextSize = 40;

// The text of SymbolModel::_signedChangeText into out when the quick path decides the digits;
// -1 otherwise. The magnitude written is that of the rounded figure, which has the value's digits.
int writeSignedChange(char16_t *out, int decimals, double value, bool preserveSign)
{
    quint64 units = 0;
    if (!quickUnits(value, decimals, units))
        return -1;
    char16_t digits[kSignedTextSize];
    char16_t *end = digits + kSignedTextSize;
    const char16_t *first = writeUnitsBackwards(end, units, decimals, false);
    int length = 0;
    // A figure that rounds to zero reads back as a zero, which has no sign.
    const bool signs = preserveSign || units != 0;
    if (signs && value > 0)
        out[length++] = u'+';
    else if (signs && value < 0)
        out[length++] = u'-';
    std::memcpy(out + length, first, std::size_t(end - first) * sizeof(char16_t));
    return length + int(end - first);
}

// A figure's class for a kept text's key: the texts tell a positive, a negative and a zero apart,
// and a fixed text may write "-0" for a negative zero.
quint64 signClass(double value)
{
    if (value > 0)
        return 1;
    if (value < 0)
        return 2;
    return std::signbit(value) ? 3 : 0;
}

// The key of a figure written with so many decimals: its rounded digits and its sign class where
// the quick path knows the digits, else its bits (tagged apart).
std::array<quint64, 2> figureKey(double value, int decimals)
{
    quint64 units = 0;
    if (quickUnits(value, decimals, units))
        return {units, signClass(value)};
    return {std::bit_cast<quint64>(value), 4};
}

// The percentage of a change against its reference; none where it is shown as "--".
std::optional<double> percentOf(std::optional<double> reference, double change)
{
    if (!reference || *reference == 0)
        return std::nullopt;
    const double percent = change / *reference * 100;
    if (!std::isfinite(percent))
        return std::nullopt;
    return percent;
}

} // namespace

QString DepthModel::formatSize(int decimals, double size)
{
    char16_t buf[kSizeBufferSize];
    return QString(reinterpret_cast<const QChar *>(buf), writeSizeText(buf, decimals, size));
}

void DepthModel::_applyFromSym(const mds::MDEntry &entry, std::optional<int> priceDecimals,
                               std::optional<int> qtyDecimals)
{
    const int priceDec = priceDecimals.value_or(2);
    const int qtyDec = qtyDecimals.value_or(2);
    // NaN never equals itself, so such a figure is written again each time, as before.
    if (priceDec != _shownPriceDecimals || !(entry.price == _shownPrice)) {
        assignPriceText(priceText, entry.price, priceDec);
        _shownPrice = entry.price;
        _shownPriceDecimals = priceDec;
    }
    // QString's own comparison orders the two; equality alone is a plain memory compare.
    if (QStringView(maker) != QStringView(entry.text))
        maker = entry.text;
    if (qtyDec != _shownQtyDecimals || !(entry.size == _shownSize)) {
        assignSizeText(sizeText, qtyDec, entry.size);
        _shownSize = entry.size;
        _shownQtyDecimals = qtyDec;
    }
    size = entry.size;
}

QString DepthModel::toString() const
{
    return priceText + sizeText + maker + QString::fromStdString(NumberText::shortest(size));
}

// --- SymbolModel ---

SymbolModel::SymbolModel()
{
    using Kind = SymbolText::Kind;
    for (auto [text, kind] : {std::pair{&trendText, Kind::trend}, std::pair{&priceDifferenceText, Kind::spread},
                              std::pair{&lowText, Kind::low}, std::pair{&highText, Kind::high},
                              std::pair{&bidPrice.priceText, Kind::bid}, std::pair{&askPrice.priceText, Kind::ask}}) {
        text->_owner = this;
        text->_kind = kind;
    }
}

void SymbolModel::_make(SymbolText &text, bool tell)
{
    switch (text._kind) {
    case SymbolText::Kind::trend:
        _makeTrendText(text, tell);
        break;
    case SymbolText::Kind::spread:
        _makeSpreadText(text, tell);
        break;
    case SymbolText::Kind::low:
        _makeLowText(text, tell);
        break;
    case SymbolText::Kind::high:
        _makeHighText(text, tell);
        break;
    case SymbolText::Kind::bid:
        _makePriceText(bidPrice, text, tell);
        break;
    case SymbolText::Kind::ask:
        _makePriceText(askPrice, text, tell);
        break;
    }
}

std::shared_ptr<SymbolModel> SymbolModel::fromSym(const mds::SymbolPtr &sym)
{
    auto row = std::make_shared<SymbolModel>();
    if (!sym)
        return row;
    row->symbol = sym;
    row->qtyDec = sym->qtyDecimals;
    row->dec = sym->priceDecimals;
    row->pip = sym->pip;
    row->symbolName = sym->code;
    row->secType = mds::position(sym->secType);
    row->_bid = sym->bid;
    row->_ask = sym->ask;
    // Both prices are already stored, so the cells start with no direction; their texts follow
    // at updateMarketData() below.
    row->_setPrice(row->askPrice, row->_ask, sym->ask);
    row->_setPrice(row->bidPrice, row->_bid, sym->bid);
    row->symbolImage.secSubType = sym->secSubType;
    row->symbolImage.secType = sym->secType;
    row->symbolImage.baseCcy = sym->baseCcy;
    row->symbolImage.termCcy = sym->termCcy;
    row->symbolImage.profitMode = sym->profitMode;
    row->symbolImage.setImageName(row->name());
    row->lotSize = sym->lotSize;
    row->secTypeStr = sym->group.isEmpty() ? QStringLiteral("na") : sym->group;
    row->symbolGroup = sym->symbolGroup;
    row->updateMarketData();
    return row;
}

qint64 SymbolModel::dictIndex() const
{
    constexpr qint64 last = 2147483647;
    return symbol && symbol->index >= 0 ? symbol->index : last;
}

void SymbolModel::_setPrice(SymbolPrice &cell, double previous, double price)
{
    if (price == 0) {
        cell.priceType = PriceType::none;
        return;
    }
    // The text is made from the figure when read (_showPrice).
    if (price > previous)
        cell.priceType = PriceType::up;
    else if (price < previous)
        cell.priceType = PriceType::down;
}

void SymbolModel::setBid(double price)
{
    _setPrice(bidPrice, _bid, price);
    _bid = price;
}

void SymbolModel::setAsk(double price)
{
    _setPrice(askPrice, _ask, price);
    _ask = price;
}

void SymbolModel::update(const mds::MarketData &quote)
{
    _update(quote);
}

SymbolModel::DayFigures SymbolModel::_update(const mds::MarketData &quote)
{
    if (quote.dayHigh && quote.dayLow) {
        high = quote.dayHigh;
        low = quote.dayLow;
    }
    quoteBid = quote.bids.empty() ? 0 : quote.bids.front().price;
    open = quote.dayOpen;
    close = quote.dayClose;
    const DayFigures day = _dayFigures();
    _updateRateModel(day);
    if (!quote.asks.empty())
        setAsk(quote.asks.front().price);
    if (!quote.bids.empty())
        setBid(quote.bids.front().price);
    return day;
}

void SymbolModel::updateMarketData()
{
    const DayFigures day = _dayFigures();
    _updateRateModel(day);
    _showQuote(day);
}

void SymbolModel::applyQuote(const mds::MarketData &quote)
{
    // update() has just made the change cell from the same figures updateMarketData() would
    // read, so making it a second time could only give the same texts; the change text takes
    // the day's figures read there too, as the prices the quote sets leave them as they were.
    // Callgrind, instructions per quote, the figures read twice against once: BM_QuoteToRowModel
    // 1,487 -> 1,436, BM_MarketWatchListLiveQuotes 1,521 -> 1,475.
    const DayFigures day = _update(quote);
    _showQuote(day);
}

void SymbolModel::_showQuote(const DayFigures &day)
{
    updateBSObs();
    _showTrend(day);
    // The keys are made once rather than made and released on every quote. Callgrind,
    // instructions per quote, with the view model's depth subscription looked up once too:
    // BM_QuoteToRowModel 1,291 -> 1,283, BM_MarketWatchListLiveQuotes 1,338 -> 1,323.
    static const QString lowKey = QStringLiteral("trading_l");
    static const QString highKey = QStringLiteral("trading_h");
    _showLimit(lowText, _lowFigures, low, lowKey);
    _showLimit(highText, _highFigures, high, highKey);
}

void SymbolModel::_showLimit(SymbolText &text, LimitFigures &figures, const std::optional<double> &price,
                             const QString &key)
{
    const bool followed = text.followed();
    if (followed && text._pending)
        text._catchUp();
    figures.shows = price && !std::isnan(*price) && *price > 0;
    if (figures.shows) {
        figures.price = *price;
        figures.decimals = dec;
        // Read before translating: a first translation may load a table, which must not look
        // like the language the label was translated in. The same generation translates alike.
        const quint64 generation = MessageTables::instance().generation();
        if (!figures.translated || figures.generation != generation) {
            figures.label = translate(key);
            figures.generation = generation;
            figures.translated = true;
        }
    }
    if (!followed) {
        text._pending = true;
        return;
    }
    _make(text, true);
}

void SymbolModel::_makeLimitText(SymbolText &text, KeptText &kept, const LimitFigures &figures, bool tell)
{
    if (!figures.shows) {
        text._show(dashes(), tell);
        return;
    }
    const std::array<quint64, 4> key{bitsOf(figures.price), quint64(qint64(figures.decimals)), figures.generation, 0};
    if (!kept.holds(key)) {
        kept.text = figures.label + DecimalFormats::instance().get(figures.decimals).format(figures.price);
        kept.keep(key);
    }
    text._show(kept.text, tell);
}

void SymbolModel::_showPrice(SymbolPrice &cell, double price, bool dark)
{
    show(cell.iconName, arrowPath(cell.priceType, dark));
    SymbolText &text = cell.priceText;
    if (price == 0) {
        // No price keeps the text shown; one never shown from a figure is the cell's own.
        if (!text._fromFigure)
            text._showCopy(cell.price, true);
        return;
    }
    if (text._fromFigure && text._decimals == dec && bitsOf(cell._figure) == bitsOf(price))
        return;
    cell._figure = price;
    text._decimals = dec;
    text._fromFigure = true;
    // Marked, and its followers told of the new figure: the list makes the text at its next
    // frame, however many quotes came before, and a symbol nobody shows never makes it.
    // Measured side by side with the text made here on every quote (callgrind, instructions per
    // quote with the list's frames): 2,030 -> 1,520 for symbols no list shows
    // (BM_QuoteToRowModel), 2,603 -> 2,338 with half of them listed (BM_QuoteToListedRow); with
    // every symbol listed and under one quote per symbol per frame the work only moves to the
    // frame (BM_MarketWatchListLiveQuotes: 2,595.3M against 2,595.5M for the run).
    text._pending = true;
    text.tell();
}

void SymbolModel::_makePriceText(const SymbolPrice &cell, SymbolText &text, bool tell)
{
    // Made only when read (_catchUp), where the followers were told already: the new text takes
    // the place of the old, whose buffer the next text is written into.
    Q_ASSERT(!tell);
    Q_UNUSED(tell);
    static QString made;
    assignPriceText(made, cell._figure, text._decimals);
    text._value.swap(made);
}

void SymbolModel::updateBSObs()
{
    const bool dark = darkTheme();
    _showPrice(askPrice, _ask, dark);
    _showPrice(bidPrice, _bid, dark);
    rateModel._update(dark);
    // A text followed again is first brought to the figures it was left at, silently, as its
    // followers then would have had it.
    const bool followed = priceDifferenceText.followed();
    if (followed && priceDifferenceText._pending)
        priceDifferenceText._catchUp();
    const bool none = _ask == 0 || _bid == 0;
    _spreadFigures = {none, none ? 0.0 : _spreadValue()};
    if (!followed) {
        priceDifferenceText._pending = true;
        return;
    }
    _makeSpreadText(priceDifferenceText, true);
}

void SymbolModel::_makeSpreadText(SymbolText &text, bool tell)
{
    if (_spreadFigures.none) {
        text._show(QString(), tell);
        return;
    }
    const double spread = _spreadFigures.spread;
    const auto [figure, sign] = figureKey(spread, 1);
    if (!_spread.holds({figure, sign, 0, 0})) {
        _spread.text = DecimalFormats::instance().get(1).format(spread);
        _spread.keep({figure, sign, 0, 0});
    }
    text._show(_spread.text, tell);
}

std::optional<double> SymbolModel::_reference() const
{
    if (symbol && symbol->prevClose)
        return symbol->prevClose;
    return open;
}

std::optional<double> SymbolModel::_changeClose() const
{
    if (!symbol || !symbol->prevClose) {
        if (quoteBid != 0)
            return quoteBid;
        return close;
    }
    if (Session::instance().supportBarUpdate && dailyBarClose)
        return dailyBarClose;
    if (quoteBid != 0)
        return quoteBid;
    return std::nullopt;
}

std::optional<double> SymbolModel::_dailyChange(const DayFigures &day)
{
    const std::optional<double> &reference = day.reference;
    const std::optional<double> &change = day.change;
    if (!reference || !change || !std::isfinite(*reference) || !std::isfinite(*change))
        return std::nullopt;
    const double difference = *change - *reference;
    if (!std::isfinite(difference))
        return std::nullopt;
    return difference;
}

void SymbolModel::_updateRateModel(const DayFigures &day)
{
    if (!day.change)
        return;
    openClosePrice(day.reference, *day.change);
}

void SymbolModel::openClosePrice(std::optional<double> reference, double price)
{
    if (!reference) {
        rateModel.price = dashes();
        return;
    }
    const double difference = price - *reference;
    if (difference < 0)
        rateModel.priceType = PriceType::down;
    else if (difference > 0)
        rateModel.priceType = PriceType::up;
    else
        rateModel.priceType = PriceType::none;
    const QString &percent = _keptPercentText(reference, difference);
    if (!sameShortText(rateModel.price, percent))
        assignUtf16(rateModel.price, reinterpret_cast<const char16_t *>(percent.constData()), int(percent.size()));
}

const QString &SymbolModel::_keptPercentText(std::optional<double> reference, double change)
{
    // Kept by the percentage's rounded digits (figureKey's key): it changes less often than the
    // prices.
    const std::optional<double> percent = percentOf(reference, change);
    quint64 units = 0;
    const bool quick = percent && quickUnits(*percent, 2, units);
    std::array<quint64, 2> figure{0, 5};
    if (quick)
        figure = {units, signClass(*percent)};
    else if (percent)
        figure = {std::bit_cast<quint64>(*percent), 4};
    if (!_percent.holds({figure[0], figure[1], 0, 0})) {
        if (quick) {
            // _percentText's text, from the digits the key was made of, written backwards
            // straight into the kept buffer, whose length is known first: the change cell copies
            // the text rather than sharing its buffer. Callgrind, instructions per quote, against
            // writing it into a buffer of its own and copying it: BM_QuoteToRowModel 1,384 -> 1,289,
            // BM_MarketWatchListLiveQuotes 1,414 -> 1,339.
            const double value = *percent;
            const int intDigits = std::max(decimalDigits(units), 3) - 2;
            const int length = (value != 0 ? 1 : 0) + intDigits + 3 + 1;
            char16_t *end = writableEnd(_percent.text, length);
            *--end = u'%';
            char16_t *first = writeUnitsBackwards(end, units, 2, false);
            if (value > 0)
                *--first = u'+';
            else if (value < 0)
                *--first = u'-';
            Q_ASSERT(first == reinterpret_cast<const char16_t *>(_percent.text.constData()));
        } else {
            _percent.text = _percentText(reference, change);
        }
        _percent.keep({figure[0], figure[1], 0, 0});
    }
    return _percent.text;
}

void SymbolModel::_updateTrendValue()
{
    const DayFigures day = _dayFigures();
    _updateRateModel(day);
    rateModel.update();
    _showTrend(day);
}

void SymbolModel::_showTrend(const DayFigures &day)
{
    const bool followed = trendText.followed();
    if (followed && trendText._pending)
        trendText._catchUp();
    const std::optional<double> change = _dailyChange(day);
    _trendFigures = {change, change ? day.reference : std::nullopt, dec};
    if (!followed) {
        trendText._pending = true;
        return;
    }
    _makeTrendText(trendText, true);
}

void SymbolModel::_makeTrendText(SymbolText &shown, bool tell)
{
    const std::optional<double> change = _trendFigures.change;
    if (!change) {
        shown._show(dashes(), tell);
        return;
    }
    const int decimals = _trendFigures.decimals;
    const QString &percent = _keptPercentText(_trendFigures.reference, *change);
    const auto [figure, sign] = figureKey(*change, decimals);
    const std::array<quint64, 4> figures{figure, sign | quint64(quint32(decimals)) << 3, _percent.key[0],
                                         _percent.key[1]};
    if (!_trend.holds(figures)) {
        char16_t buf[kSignedTextSize];
        const int length = writeSignedChange(buf, decimals, *change, false);
        const QString slow = length < 0 ? _signedChangeText(decimals, *change) : QString();
        const QStringView head = length < 0 ? QStringView(slow) : QStringView(buf, length);
        // The text is copied into the observable, so its buffer stays this row's own and is
        // written again in place.
        const qsizetype size = head.size() + 3 + percent.size();
        QString &text = _trend.text;
        if (text.size() != size)
            text.resize(size);
        char16_t *out = reinterpret_cast<char16_t *>(text.data());
        std::memcpy(out, head.utf16(), std::size_t(head.size()) * sizeof(char16_t));
        out += head.size();
        *out++ = u' ';
        *out++ = u'(';
        std::memcpy(out, percent.constData(), std::size_t(percent.size()) * sizeof(char16_t));
        out[percent.size()] = u')';
        _trend.keep(figures);
    }
    shown._showCopy(_trend.text, tell);
}

QString SymbolModel::_percentText(std::optional<double> reference, double change)
{
    const std::optional<double> percent = percentOf(reference, change);
    if (!percent)
        return QStringLiteral("--");
    char16_t buf[kSignedTextSize + 1];
    const int length = writeSignedChange(buf, 2, *percent, true);
    if (length < 0)
        return _signedChangeText(2, *percent, true) + QLatin1Char('%');
    buf[length] = u'%';
    return QString(reinterpret_cast<const QChar *>(buf), length + 1);
}

QString SymbolModel::_signedChangeText(int decimals, double value, bool preserveSign)
{
    char16_t buf[kSignedTextSize];
    const int length = writeSignedChange(buf, decimals, value, preserveSign);
    if (length >= 0)
        return QString(reinterpret_cast<const QChar *>(buf), length);
    const double rounded = roundTrip(value, decimals);
    const double signOf = preserveSign ? value : rounded;
    const Fixed magnitude(std::fabs(rounded), decimals);
    QString text;
    text.reserve(magnitude.length + 1);
    if (signOf > 0)
        text += QLatin1Char('+');
    else if (signOf < 0)
        text += QLatin1Char('-');
    text += QLatin1String(magnitude.buf, magnitude.length);
    return text;
}

std::optional<double> SymbolModel::trendValue() const
{
    const std::optional<double> change = _dailyChange();
    if (!change)
        return std::nullopt;
    const double rounded = roundTrip(*change, dec);
    return rounded == 0 ? 0.0 : rounded;
}

QString SymbolModel::highPrice() const
{
    if (!high || std::isnan(*high) || !(*high > 0))
        return QStringLiteral("--");
    return translate(QStringLiteral("trading_h")) + DecimalFormats::instance().get(dec).format(*high);
}

QString SymbolModel::lowPrice() const
{
    if (!low || std::isnan(*low) || !(*low > 0))
        return QStringLiteral("--");
    return translate(QStringLiteral("trading_l")) + DecimalFormats::instance().get(dec).format(*low);
}

QString SymbolModel::priceDifference() const
{
    if (_ask == 0 || _bid == 0)
        return QString();
    return DecimalFormats::instance().get(1).format(_spreadValue());
}

double SymbolModel::_spreadValue() const
{
    return (_ask - _bid) * powerOfTen(pip);
}

void SymbolModel::updateDailyChange(const mds::ChartBarUpd &update)
{
    if (!Session::instance().supportBarUpdate || update.symbol != name())
        return;
    const QDateTime zeroTime = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    for (const mds::ChartBarUpdItem &bar : update.items) {
        if (!bar.isDaily() || !std::isfinite(bar.close) || bar.time == zeroTime)
            continue;
        if (!dailyBarTime || !(bar.time < *dailyBarTime)) {
            dailyBarClose = bar.close;
            dailyBarTime = bar.time;
        }
    }
    _updateTrendValue();
}

void SymbolModel::clearDailyChange()
{
    dailyBarClose.reset();
    dailyBarTime.reset();
    _updateTrendValue();
}

double SymbolModel::getBodLimitPriceBySlippage(mds::OrderSide side, double slippage) const
{
    const double offset = slippage / powerOfTen(pip);
    const double price = side == mds::OrderSide::buy ? _ask + offset : _bid - offset;
    return roundTrip(price, dec);
}

// --- SymbolMap ---

SymbolMap &SymbolMap::instance()
{
    static SymbolMap map;
    return map;
}

SymbolModel *SymbolMap::find(const mds::Symbol &symbol)
{
    // The table holds the symbol, so its address cannot have passed to another symbol meanwhile.
    if (const Found *found = _bySymbol.find(symbol); found && found->row->symbol.get() == &symbol
        && found->code == symbol.code.constData() && found->codeSize == symbol.code.size())
        return found->row;
    SymbolModel *row = find(symbol.code);
    if (row && row->symbol.get() == &symbol)
        _bySymbol.at(row->symbol) = Found{row, symbol.code.constData(), symbol.code.size()};
    return row;
}

void SymbolMap::set(const QString &name, SymbolModelPtr row)
{
    // The entry may have replaced a remembered row.
    _bySymbol.clear();
    _rows.insert(name, std::move(row));
    emit entryChanged(name);
}

void SymbolMap::clear()
{
    _bySymbol.clear();
    if (_rows.isEmpty())
        return;
    _rows.clear();
    emit cleared();
}

// --- SymbolUtils ---

namespace {

int maxDecimals(int qtyDec, double lotSize, double lots, double minQty, double minimumLot)
{
    double m = 0;
    if (SettingsDataManager::instance().isTradeByLots()) {
        m = lots > minimumLot ? DoubleFit::deBurring(lots) : minimumLot;
        if (m == 0) {
            if (std::isnan(lotSize) || !(lotSize > 0))
                return qtyDec;
            const double whole = std::floor(lotSize);
            // A lot size below 1 has no integer digits to add.
            if (whole < 1)
                return qtyDec;
            return qtyDec + int(std::ceil(std::log10(whole)));
        }
    } else {
        m = lots < minimumLot ? DoubleFit::deBurring(minimumLot * lotSize) : minQty;
        if (m == 0)
            return qtyDec;
    }
    if (m >= 1)
        return 0;
    return StringUtils::calculateDecimalPlaces(m);
}

} // namespace

int SymbolUtils::calSizeMaxDecimalBySymbol(const mds::Symbol *symbol)
{
    if (!symbol)
        return 6;
    const int qtyDec = symbol->qtyDecimals;
    double minQty = std::max(Session::instance().currentAccountMinQty(), symbol->minQty);
    const double step = qtyDec >= 1 ? 1 / powerOfTen(qtyDec) : 0;
    if (minQty < step) {
        minQty = DoubleFit::deBurring(step, qtyDec);
        if (minQty < symbol->minQty)
            minQty = symbol->minQty;
    }
    const double lots = minQty / symbol->lotSize;
    return maxDecimals(qtyDec, symbol->lotSize, lots, minQty, symbol->minimumLot);
}
