#pragma once

#include <ravlen_mds/business/biz_msg_handler.h>

// The application's side of the service callbacks: turns them into events on the
// buses the screens listen to. One per signed-in service client, per server kind.
class BusinessMsgHandler : public mds::BizMsgHandler
{
public:
    virtual int serverKind() const { return 0; }
};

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
