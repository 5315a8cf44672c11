#pragma once

#include <ravlen_mds/business/order_enums.h>

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class CustomWlImage;
class DesktopCheckboxIcon;
class PlaceOrdersItemModel;
class QLabel;

// The folding block of an order ticket's options: the duration (good till cancelled or
// immediate or cancel), whether partial fills are allowed, and the execution destination the
// pools put into every order. The choices live in the two items, so they outlive a fold and the
// ticket's rebuilds; the block starts folded. A duration the item leaves unset (or sets to
// another value) shows neither choice: the order goes out with what the item holds, and a
// marked choice would claim otherwise. The items outlive the block. UI thread.
class OrderOptionsWidget final : public QWidget
{
    Q_OBJECT
public:
    struct Options {
        PlaceOrdersItemModel *tifModel = nullptr;           // content "1" GTC, "3" IOC
        PlaceOrdersItemModel *partialFillsModel = nullptr;  // content "1" allowed, "0" not
        std::function<void(bool)> onExpandChanged;
    };

    static constexpr int kLabelWidth = 118;
    static constexpr int kMarkSize = 18;

    explicit OrderOptionsWidget(Options options, QWidget *parent = nullptr);

    // The time in force a content names: its first character when a digit 0 to 4, else na.
    static mds::TimeInForce timeInForceOf(const std::optional<QString> &content);

    bool isExpanded() const { return _innerShow; }
    mds::TimeInForce timeInForce() const { return _tif; }
    bool gtcShown() const;
    bool iocShown() const;
    bool partialFillsShown() const { return _partFill; }

    // The user's taps.
    void toggleExpanded();
    void chooseGtc();
    void chooseIoc();
    void togglePartialFills();

    QWidget *header() const { return _header; }
    QWidget *body() const { return _body; }
    QWidget *gtcRow() const { return _gtcRow; }
    QWidget *iocRow() const { return _iocRow; }
    QWidget *partialFillsRow() const { return _partRow; }
    CustomWlImage *gtcMark() const { return _gtcMark; }
    CustomWlImage *iocMark() const { return _iocMark; }
    DesktopCheckboxIcon *partialFillsBox() const { return _partBox; }
    QLabel *destinationText() const { return _destination; }

private:
    void refresh();
    void retranslate();

    Options _options;
    bool _innerShow = false;
    mds::TimeInForce _tif = mds::TimeInForce::na;
    bool _partFill = false;

    QWidget *_header = nullptr;
    QLabel *_headerLabel = nullptr;
    CustomWlImage *_headerIcon = nullptr;
    QWidget *_body = nullptr;
    QLabel *_durationLabel = nullptr;
    QWidget *_gtcRow = nullptr;
    QWidget *_iocRow = nullptr;
    QWidget *_partRow = nullptr;
    QLabel *_gtcText = nullptr;
    QLabel *_iocText = nullptr;
    QLabel *_partText = nullptr;
    CustomWlImage *_gtcMark = nullptr;
    CustomWlImage *_iocMark = nullptr;
    DesktopCheckboxIcon *_partBox = nullptr;
    QLabel *_marketLabel = nullptr;
    QLabel *_destination = nullptr;
};
