#include "ravlen_ams/amsInf/ravlen_ams.h"

namespace ams {

void RavlenAMS::reset(bool resetAccount, bool disposeAssetDef)
{
    (void)resetAccount;
    (void)disposeAssetDef;
}

} // namespace ams
