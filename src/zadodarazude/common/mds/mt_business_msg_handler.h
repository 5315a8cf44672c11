/*
 * Handlers distinguished by the number serverKind returns: 5 here, overridden with 4 in the
 * subclass.
 */
#pragma once

#include "common/mds/business_msg_handler.h"

class MTBusinessMsgHandler : public BusinessMsgHandler
{
public:
    int serverKind() const override { return 5; }
};

class Mt4BusinessMsgHandler final : public MTBusinessMsgHandler
{
public:
    int serverKind() const override { return 4; }
};
