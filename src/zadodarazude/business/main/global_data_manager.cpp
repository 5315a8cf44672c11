#include "business/main/global_data_manager.h"

#include "common/utils/app_utils.h"

GlobalDataManager &AppUtils::globalData()
{
    if (!_globalData)
        _globalData = std::make_shared<GlobalDataManager>();
    return *_globalData;
}

void AppUtils::clearGlobalData()
{
    if (_globalData)
        _globalData->clear();
    _globalData.reset();
}
