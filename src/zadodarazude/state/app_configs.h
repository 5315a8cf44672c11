#pragma once

#include "state/white_label_configs.h"
#include "state/direction_mode.h"
#include "state/sign_enums.h"

#include <ravlen_mds/business/chart/engine/bar_update_engine.h>
#include <ravlen_mds/util/json.h>

#include <QString>

#include <optional>

// The kinds of application this code can run as.
enum class RavlenTypeRunas { desktopApp };
QString ravlenTypeRunasText(RavlenTypeRunas value);  // "RavlenTypeRunas.desktopApp"

// The edition's application-wide switches that are neither device settings nor account
// preferences: the white-label configuration, the server kind, the quote throttle and the
// display switches of the edition's settings, the logo ratios. Sign-in fills most of it; every
// screen reads it. Lazily created singleton; UI thread.
class AppConfigs final
{
public:
    static AppConfigs &instance();

    double logoHeightRatio = 1.0;
    double logoWidthRatio = 1.0;
    double indexLogoHeightRatio = 1.0;
    double indexLogoWidthRatio = 3.0;
    DirectionMode textDirection = DirectionMode::dLTR;
    int quoteThrottleMs = 0;
    bool demoStatusEnabled = false;
    WhiteLabelConfigs whiteLabelConfigs;
    // 0 the platform's own server, 4 an MT4 bridge, 5 an MT5 bridge.
    int serverKind = 0;
    bool serverKindFromLoginReply = false;
    bool level2Enabled = true;
    bool messagesFromBackOffice = false;
    ClientRegion clientRegion = ClientRegion::na;
    mds::OHLCPriceMode chartPriceMode = mds::OHLCPriceMode::b;
    bool showAssets = false;
    bool showServerTime = true;

    // Whether log lines go to the file: the user switched it on, or the user may view logs.
    bool saveLogs() const;
    ServerVersion protocol() const;
    RavlenTypeRunas appTypeRunas() const { return RavlenTypeRunas::desktopApp; }

    // Fills the switches from the edition's settings block of the about information at
    // sign-in; none restores the defaults.
    void applyEditionSettings(const std::optional<Json> &settings);

    // Hands the current saveLogs() to the log facility; called whenever an input of it changes.
    void syncLogSaving() const;

private:
    AppConfigs();
};
