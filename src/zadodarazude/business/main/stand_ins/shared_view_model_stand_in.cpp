/*
 * Keeps a "USD" account figures feed subscribed from construction to clean-up and counts its
 * updates.
 */
#include "business/main/stand_ins/shared_view_model_stand_in.h"

#include "business/main/asset_view_model.h"

AccountPageDataManagerStandIn::AccountPageDataManagerStandIn(QObject *parent)
    : SharedViewModelStandIn(QStringLiteral("_accountPageTag"), parent),
      _assets(std::make_unique<AssetViewModel>(QStringLiteral("USD")))
{
    _assets->subscribe();
    _assets->onUpdate = [this](const mds::AccountInfo *, const auto &, bool) { ++_recomputes; };
}

AccountPageDataManagerStandIn::~AccountPageDataManagerStandIn() = default;

void AccountPageDataManagerStandIn::onCleanup()
{
    // The callback captures this, so it is dropped while the object is still whole; the base call
    // then records the tag.
    _assets->onUpdate = {};
    _assets->unsubscribe();
    SharedViewModelStandIn::onCleanup();
}
