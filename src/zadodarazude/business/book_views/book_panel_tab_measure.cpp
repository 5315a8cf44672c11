/*
 * Turns tab titles and counts into item widths. setStyle comes first with the language and scale;
 * measure then adds padding and badge room to each text width and keeps the item widths and both
 * sums for the getters. Text widths come from one replaceable function and stay in two caches
 * until the style or the caching mode changes.
 */
#include "business/book_views/book_panel_tab_measure.h"

#include "foundation/languages/message_tables.h"
#include "platform/system_utils.h"
#include "themes/text_styles.h"

namespace {

constexpr double kTitleSize = 15;
constexpr double kCountSize = 12;

} // namespace

BookPanelTabMeasure::BookPanelTabMeasure(TextWidth textWidth) : _textWidth(std::move(textWidth))
{
    // The default reads _language at each call, so a later setStyle takes effect without a new
    // function. The size it gets already includes the scale.
    if (!_textWidth)
        _textWidth = [this](const QString &text, double size) {
            return SystemUtils::getTextWidth(text, font(_language, size));
        };
}

QFont BookPanelTabMeasure::font(const QString &language, double size)
{
    const bool cjk = language == QLatin1String("zh_CN") || language == QLatin1String("zh_HK")
                     || language == QLatin1String("ja_JP");
    const TextStyle &style = cjk ? TextStylesDesktop::text15NotoSansSCWhiteFFFFFFFF()
                                 : TextStylesDesktop::text15TrebuchetMSWhiteFFFFFFFF();
    return style.withSize(size).toFont();
}

void BookPanelTabMeasure::setStyle(const QString &language, double scale)
{
    if (language == _language && scale == _scale)
        return;
    _language = language;
    _scale = scale;
    _titleWidths.clear();
    _countWidths.clear();
}

void BookPanelTabMeasure::setCaching(bool on)
{
    _caching = on;
    _titleWidths.clear();
    _countWidths.clear();
}

double BookPanelTabMeasure::textWidth(const QString &text, double fontSize)
{
    return _textWidth(text, fontSize * _scale);
}

double BookPanelTabMeasure::titleTextWidth(const QString &key)
{
    if (_caching)
        if (const auto it = _titleWidths.constFind(key); it != _titleWidths.constEnd())
            return *it;
    // The cache goes by the untranslated key, so setStyle has to hear of a language change before
    // the next lookup, or the old width comes back.
    const double width = textWidth(translate(key), kTitleSize);
    if (_caching)
        _titleWidths.insert(key, width);
    return width;
}

double BookPanelTabMeasure::countTextWidth(int count)
{
    // Kept by the shown text, so 100 and 250 share the one width of "99+".
    const QString text = countText(count);
    if (_caching)
        if (const auto it = _countWidths.constFind(text); it != _countWidths.constEnd())
            return *it;
    const double width = textWidth(text, kCountSize);
    if (_caching)
        _countWidths.insert(text, width);
    return width;
}

QString BookPanelTabMeasure::countText(int count)
{
    return count < 100 ? QString::number(count) : QStringLiteral("99+");
}

void BookPanelTabMeasure::measure(const QStringList &titles, const QStringList &positionedTitles,
                                  const std::map<QString, int> &counts)
{
    _titles = titles;
    _itemWidths.clear();
    _itemWidths.reserve(std::size_t(titles.size() + positionedTitles.size()));
    _titlesWidth = 0;
    for (const QString &title : titles) {
        const auto count = counts.find(title);
        double width = titleTextWidth(title) + kTitlePadding;
        // A title text 30 wide with a count text 7 wide gives 30 + 40 + 7 + 20 = 97; without a
        // count, or with 0, it stays 70.
        if (count != counts.end() && count->second != 0)
            width += countTextWidth(count->second) + kBadgeExtra;
        _itemWidths.push_back(width);
        _titlesWidth += width;
    }
    _positionedWidth = 0;
    for (const QString &title : positionedTitles) {
        const double width = titleTextWidth(title) + kTitlePadding;
        _itemWidths.push_back(width);
        _positionedWidth += width;
    }
    // A sum of 240 becomes 270 and then 271, 300 becomes 301, and an empty list stays 0. The
    // single item widths are not stretched.
    if (_positionedWidth > 0 && _positionedWidth < kPositionedMinimum)
        _positionedWidth = kPositionedMinimum;
    if (_positionedWidth > 0)
        _positionedWidth += 1;
}

double BookPanelTabMeasure::startOffset(int index)
{
    double offset = 0;
    // The first title is left out, so index 0 gives 0; an index past the end stops at the last
    // title.
    for (int i = 1; i <= index && i < _titles.size(); ++i)
        offset += titleTextWidth(_titles.at(i)) + kTitlePadding;
    return offset;
}
