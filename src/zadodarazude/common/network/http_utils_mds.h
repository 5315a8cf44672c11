#pragma once

#include <ravlen_mds/communication/network_http_requester.h>

// The HTTP requester handed to each new service client for its REST posts.
class HttpUtilsMds final : public mds::NetworkHttpRequester
{
};
