#pragma once

#include <ravlen_mds/business/biz_msg_handler.h>

// The application's side of the service callbacks: turns them into events on the
// buses the screens listen to. One per signed-in service client, per server kind.
class BusinessMsgHandler : public mds::BizMsgHandler
{
public:
    virtual int serverKind() const { return 0; }
};
