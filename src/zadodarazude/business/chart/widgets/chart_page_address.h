#pragma once

#include <QString>

#include <utility>
#include <vector>

class MultiChartDataModel;

// The chart page's address: the page server's address and the parameters the page reads, in
// the order the page expects them. Every value goes percent-encoded (a "+" too, which the page's
// URLSearchParams would read as a blank), so no value, not a white-label storage address nor a
// login host, can add or override a parameter.
struct ChartPageAddress
{
    QString serverAddress;
    QString lang;
    int timezone = 0;
    int splitTimezone = 0;
    QString priceMode;
    bool bigChart = true;
    QString interval;
    QString dateRange;
    int chartType = 1;
    int multiChartType = 3;
    int chartIndex = 0;
    QString leftToolbar;
    QString timezoneId;  // left out when empty
    QString priceColorMode;
    bool supportBarUpdate = false;
    QString marketWatch;       // left out when empty
    QString chartsStorageUrl;  // as configured; sent only when it is an https address
    QString clientId;
    QString userId;
    QString persistenceUserId;
    QString version;
    bool debugTrace = false;
    QString chartTheme;  // the skin's chart theme payload, as JSON text

    // The parameters as the page reads them back: name and plain value, in the page's order.
    std::vector<std::pair<QString, QString>> parameters() const;
    // The server's address, "?" and the encoded parameters.
    QString text() const;

    // What the page of this model is to start with. The model's focused pane's configuration
    // (or the model's own without that pane) takes the language, theme, time zones and price
    // mode in use first, as the page is about to be told them.
    static ChartPageAddress of(MultiChartDataModel &model);

    // The time zone the page is pinned to: the user's choice; without one, Taipei's for a
    // client of the tw region, else none.
    static QString timezoneIdFor(const QString &chosen, bool regionTw);
    // The storage address when it is an https address; empty otherwise, and the page keeps its
    // settings to itself.
    static QString storageAddressOf(const QString &configured);
};
