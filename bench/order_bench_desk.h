// What the order benchmarks share: a transport that acknowledges every post at once, and an
// order session fixed to one snapshot, so that what is timed is the terminal's own work around a
// send rather than the wire.
#pragma once

#include "business/place_orders/place_orders_session.h"

#include <ravlen_mds/communication/http_requester.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>

class AcceptingTransport final : public mds::HttpRequester
{
public:
    // The message type the acknowledgements refer to: "OrdReq" for sends and closes,
    // "OrdCxlReq" for cancels.
    explicit AcceptingTransport(std::string referenced = "OrdReq") : _referenced(std::move(referenced)) {}

    int posts = 0;
    QCoro::Task<mds::HttpResponse> post(QString, std::shared_ptr<mds::CancelToken>, std::optional<mds::HttpHeaders>,
                                        QString, mds::ResponseDecoder, QString, QString) override
    {
        ++posts;
        mds::HttpResponse response;
        response.statusCode = 200;
        response.data = Json{{"MT", "Ack"}, {"ReferenceMsg", {{"MT", _referenced}, {_referenced, {{"clOrdId", "1"}}}}}};
        co_return response;
    }

private:
    std::string _referenced;
};

struct FixedOrderSession final : PlaceOrdersSession {
    explicit FixedOrderSession(mds::ExecutionMode mode = mds::ExecutionMode::ticket) : mode(mode) {}

    OrderSessionSnapshot captured;
    mds::ExecutionMode mode;
    OrderSessionSnapshot current() const override { return captured; }
    bool isOrderConfirm() override { return false; }
    bool isTradeByLots() override { return true; }
    bool canUpdate() const override { return true; }
    bool signInComplete() const override { return true; }
    mds::ExecutionMode executionMode() const override { return mode; }
    mds::SymbolPtr symbolByName(const QString &) const override { return nullptr; }
    mds::SymbolPtr symbolByFullName(const QString &) const override { return nullptr; }
    int priceIncrement() const override { return 1; }
    bool retailMarginMode() const override { return false; }
    std::optional<bool> backOfficeSignedIn() const override { return std::nullopt; }
};
