#pragma once

#include <QFont>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

// The widths of the book tab bar's titles: each title is its translated text plus 20 on each
// side, and a tab with a count adds the count's text (at size 12) and 20 (gap, badge spaces,
// borders); the positioned titles take at least 271 together. Text widths are kept per language
// and interface scale, so a count event costs the count text's width only. UI thread.
class BookPanelTabMeasure final
{
public:
    // The width of a text in the tab bar's style at a font size (already scaled).
    using TextWidth = std::function<double(const QString &text, double fontSize)>;

    static constexpr double kTitlePadding = 40;     // 20 on each side of a title
    static constexpr double kBadgeExtra = 6 + 10 + 4;  // gap, badge spaces, badge borders
    static constexpr double kPositionedMinimum = 270;

    // Without a width function: the 15-point desktop style of the interface language.
    explicit BookPanelTabMeasure(TextWidth textWidth = {});

    // The language and the interface scale the widths are for; a change drops the kept widths.
    void setStyle(const QString &language, double scale);
    QString language() const { return _language; }
    double scale() const { return _scale; }
    // Off: every width is measured again each time (the benchmark's baseline).
    void setCaching(bool on);

    // Measures the bar: main titles, then positioned ones, with the tabs' counts by key.
    void measure(const QStringList &titles, const QStringList &positionedTitles, const std::map<QString, int> &counts);

    double titlesWidth() const { return _titlesWidth; }
    double positionedWidth() const { return _positionedWidth; }
    // Each title's item width, main titles then positioned ones.
    const std::vector<double> &itemWidths() const { return _itemWidths; }
    // Where the strip of main titles scrolls at start to show the tab at index: the widths of the
    // titles 1 up to index, each plus 40, without counts.
    double startOffset(int index);

    // The translated title's text width at the bar's size.
    double titleTextWidth(const QString &key);
    double countTextWidth(int count);
    // The count as shown: the number below 100, else "99+".
    static QString countText(int count);
    // The bar's font at a size (scaled), in the family of the interface language.
    static QFont font(const QString &language, double size);

private:
    double textWidth(const QString &text, double fontSize);

    TextWidth _textWidth;
    QString _language;
    double _scale = 1;
    bool _caching = true;
    QHash<QString, double> _titleWidths;  // by key
    QHash<QString, double> _countWidths;  // by count text
    QStringList _titles;
    double _titlesWidth = 0;
    double _positionedWidth = 0;
    std::vector<double> _itemWidths;
};
