#pragma once

#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/communication/statistics.h>

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace mds {
class MsgEncryptor;
class RavlenClientBiz;
} // namespace mds
class BusinessMsgHandler;

// The application's single holder of the current service client and its callback handler.
// Every caller that sends a request first checks biz(). Order entry hears of each set-up and
// tear-down through its order-message slot (OrderMessageHandoff) and keeps its own reader of
// the reports.
class BusinessManager final
{
public:
    using SymbolLookup = std::function<mds::SymbolPtr(const QString &)>;

    static BusinessManager &instance();

    mds::RavlenClientBiz *biz() const { return _biz.get(); }
    mds::Statistics *statistics() const { return _statistics.get(); }
    BusinessMsgHandler *appBizHandler() const { return _appBizHandler.get(); }

    // Creates the service client of a sign-in; the previous one is stopped first. The client
    // only borrows its signer: this holder keeps a share of it as long as the client lives.
    void setupBiz(const QString &account, std::shared_ptr<mds::MsgEncryptor> signer, const QString &serverAddress,
                  SymbolLookup symbolLookup);
    // Gives the current client another signer (none: requests go unsigned).
    void setSigner(std::shared_ptr<mds::MsgEncryptor> signer);
    // Tears the signed-in state down.
    void clear();

    bool canExecuteCommands() const;
    mds::SymbolPtr findSymByName(const QString &code, bool seekCache = true) const;
    mds::SymbolPtr findSymByFullName(const QString &fullName) const;

    static std::unique_ptr<BusinessMsgHandler> _newAppBizHandler(int protocol);

private:
    BusinessManager();
    ~BusinessManager();
    void retireBiz();

    // The handler must outlive the facade that calls it: members die in reverse order.
    std::unique_ptr<mds::Statistics> _statistics;
    std::unique_ptr<BusinessMsgHandler> _appBizHandler;
    std::shared_ptr<mds::MsgEncryptor> _signer;  // lent to _biz
    std::unique_ptr<mds::RavlenClientBiz> _biz;
    SymbolLookup _symbolLookup;
};
