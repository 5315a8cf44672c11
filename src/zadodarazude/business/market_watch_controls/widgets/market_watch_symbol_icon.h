#pragma once

#include "business/market_watch/models/symbol_model.h"
#include "state/sign_enums.h"
#include "themes/ravlen_theme.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

class CustomNetworkImage;

// A symbol's icon: one circular image, or for a currency pair the first currency's image at the
// top-start corner with the second's over it at the bottom-end corner. Images come from the
// shared image cache, decoded at the size they are shown. UI thread.
class SymbolGroupImage final : public QWidget
{
    Q_OBJECT
public:
    SymbolGroupImage(const SymbolModel &model, double size, double innerSize, double radius,
                     QWidget *parent = nullptr);

    // The image of the first address (the only one of a single icon).
    CustomNetworkImage *firstImage() const { return _first; }
    CustomNetworkImage *secondImage() const { return _second; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _single;
    double _innerSize;
    double _radius;
    CustomNetworkImage *_first = nullptr;
    CustomNetworkImage *_second = nullptr;
};

// The icon at the start of a compact market watch row, in a square of 20: the symbol's icon, or
// a dot in its asset-class colour when no icon can be shown. UI thread.
class MarketWatchSymbolIcon final : public QWidget
{
    Q_OBJECT
public:
    enum class Showing { group, secondImage, dot };

    explicit MarketWatchSymbolIcon(const SymbolModel &model, QWidget *parent = nullptr);

    // The dot colour of a symbol: on the platform's own server by its security type first,
    // else (and for the types that leave it open) by the words of its type and group names.
    static QColor assetColor(const SymbolModel &model, const RavlenMarketWatchTheme &theme,
                             ServerVersion protocol);
    static QColor assetColor(const SymbolModel &model, const RavlenMarketWatchTheme &theme);

    Showing showing() const { return _showing; }
    SymbolGroupImage *group() const { return _group; }

    static QColor assetColor(const SymbolImage &image, const QString &words, const RavlenMarketWatchTheme &theme,
                             ServerVersion protocol);

private:
    void secondImageOrDot();
    void showDot();

    // Copies: the row's model may be rebuilt while the icon is still shown.
    SymbolImage _image;
    QString _words;  // the type and group names, lower-cased
    Showing _showing = Showing::dot;
    SymbolGroupImage *_group = nullptr;
    CustomNetworkImage *_secondImage = nullptr;
    QWidget *_dot = nullptr;
};
