#pragma once

#include "business/settings/about_entities.h"
#include "foundation/utils/observable.h"

#include <ravlen_mds/communication/http_requester.h>

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

// The broker's about information for the current language and theme: fetched from the back
// office, cached in the preferences per language and login host, exposed to the screens.
// Each owner makes its own and registers it under "_aboutRequest" + its hash. UI thread.
class AboutViewModel final : public QObject
{
    Q_OBJECT
public:
    struct FetchArgs {
        std::function<void()> callBack;
        bool haveCache = false;
        QString host;  // empty: the signed-in access point
        // Given: a reply for which it answers false is dropped.
        std::function<bool()> isRequestCurrent;
        bool showLoading = true;
        bool showToast = true;
    };
    struct FetchResult {
        bool ok = false;
        QString message;
        AboutEntity entity;
    };

    explicit AboutViewModel(QObject *parent = nullptr);
    ~AboutViewModel() override;

    void onInit();
    // "tradeStorageJson" + the language code in use + the login host, nothing between.
    static QString getKey();
    // Applies the cached about information; false when none or damaged.
    bool setAboutCacheData();
    QCoro::Task<FetchResult> getAboutData(FetchArgs args);
    void onCleanup();

    Observable<AboutEntity> aboutEntity;
    Observable<QList<std::optional<QString>>> aboutTexts;
    Observable<bool> replied{false};

    // The texts the about view shows under the logo; "desc" is the loading view's line.
    void _setAboutData(const Json &json);

private:
    std::shared_ptr<mds::CancelToken> _cancelToken;
    bool _cleanedUp = false;
};
