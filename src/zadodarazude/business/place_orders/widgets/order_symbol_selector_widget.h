#pragma once

#include "business/place_orders/widgets/ticket_popup_layer.h"

#include <ravlen_mds/util/event_bus.h>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class CustomWlImage;
class ListSearchWidget;
class QLabel;
class TapLine;

// The top line of an order ticket: the symbol's display name with a drop-down that opens a
// searchable list of the market watch's symbols (each once), and an icon that opens the order
// settings. Without canSelect (the books' panels, whose symbol is fixed) the name and the
// drop-down ignore taps; the settings icon works either way. The name follows the language's
// display names. UI thread.
class OrderSymbolSelectorWidget final : public QWidget
{
    Q_OBJECT
public:
    struct Options {
        QString symbolName;
        std::function<void(const QString &)> onSymbolChanged;
        bool canSelect = true;
        // The market watch's symbol names, in list order (a name may stand in several groups).
        std::function<QStringList()> symbolNames;
        // Opens the settings dialog on its order section.
        std::function<void()> onOpenSettings;
    };

    static constexpr int kHeight = 22;
    static constexpr int kListWidth = 126;
    static constexpr int kListHeight = 240;
    static constexpr int kListGap = 24;

    explicit OrderSymbolSelectorWidget(Options options, QWidget *parent = nullptr);
    ~OrderSymbolSelectorWidget() override;

    // The ticket's symbol changed.
    void setSymbolName(const QString &symbolName);
    QString symbolName() const { return _options.symbolName; }

    // A tap on the name or the drop-down (nothing without canSelect).
    void openSymbols();
    void hideSymbols();
    bool isOpen() const { return _isOpen; }
    // The list shown, null while closed.
    ListSearchWidget *symbolList() const;
    TicketPopupLayer *popup() const { return _popup; }

    // The market watch's names with each name kept once, at its first place.
    static QStringList distinctNames(const QStringList &names);

    TapLine *nameLine() const { return _nameLine; }
    QLabel *nameLabel() const { return _name; }
    CustomWlImage *dropdown() const { return _dropdown; }
    TapLine *settingsIcon() const { return _settings; }
    CustomWlImage *settingsImage() const { return _settingsImage; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void pick(const QStringList &names, int index);

    Options _options;
    bool _isOpen = false;
    QPointer<TicketPopupLayer> _popup;
    TapLine *_nameLine = nullptr;
    QLabel *_name = nullptr;
    CustomWlImage *_dropdown = nullptr;
    TapLine *_settings = nullptr;
    CustomWlImage *_settingsImage = nullptr;
    bool _settingsHovered = false;
    mds::EventBus::Subscription _displayNames;
};
