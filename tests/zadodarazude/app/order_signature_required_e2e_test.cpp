// An order refused with "Signature is required" (120) in the real terminal, signed in through
// the sign-in form to the simulated own server that starts demanding signed requests after the
// sign-in: the order cycle says nothing of its own, because the certificate rules speak
// instead: they ask over the main window whether to import the certificate.
#include "support/spin.h"
#include "support/terminal_harness.h"
#include "zadodarazude/business/sign/pfx/cert_files.h"

#include "business/market_watch/data/trade_manager.h"
#include "business/place_orders/order_common_function.h"
#include "business/place_orders/place_orders_msg_manager.h"
#include "foundation/languages/message_tables.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "ui/alert_dialog.h"
#include "ui/overlay_host.h"

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/business/essential_symbol_subscribe.h>

#include <simserver/demo_market.h>
#include <simserver/sim_server.h>

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using testsupport::drainEvents;

namespace {

class OrderSignatureRequiredE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        testsupport::SimServerOptions options;
        options.demoMarket = simserver::DemoMarketConfig{};
        options.demoMarket->symbols = 5;
        server = testsupport::startSimServer(options);
        ASSERT_TRUE(server);
        AppConfigs::instance().serverKind = 0;
        ASSERT_TRUE(terminal.openSignInPage());
        ASSERT_TRUE(terminal.signIn(testsupport::hostOf(server))) << "the main window did not open";
    }

    void TearDown() override
    {
        for (OverlayDialog *dialog : openDialogs())
            if (auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("alertCancel")))
                cancel->click();
        drainEvents();
        PlaceOrdersMsgManager::stopOrderRequest();
        EXPECT_TRUE(terminal.signOut());
        drainEvents();
    }

    std::vector<OverlayDialog *> openDialogs() const
    {
        std::vector<OverlayDialog *> open;
        if (terminal.window())
            for (OverlayDialog *dialog : terminal.window()->findChildren<OverlayDialog *>())
                if (dialog->isOpen())
                    open.push_back(dialog);
        return open;
    }

    QStringList alerts() const
    {
        QStringList texts;
        for (OverlayDialog *dialog : openDialogs())
            for (QLabel *label : dialog->findChildren<QLabel *>(QStringLiteral("alertMessage")))
                texts << label->text();
        return texts;
    }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::SimulatedServer server;
};

} // namespace

TEST_F(OrderSignatureRequiredE2E, TheCertificateImportSpeaksAndTheOrderCycleStaysSilent)
{
    mds::RavlenClientBiz *biz = testsupport::Terminal::serviceClient();
    ASSERT_TRUE(biz && biz->symbolSubscribe());
    // The symbol list may still be on its way when the main window opens.
    mds::SymbolPtr symbol;
    ASSERT_TRUE(testsupport::spinUntil([&] {
        const QStringList names = biz->symbolSubscribe()->dict().essentialSymList();
        symbol = names.isEmpty() ? nullptr : biz->symbolDict()->findSymByName(names.front());
        return symbol != nullptr;
    }, 30000)) << "no symbol to order";
    ASSERT_TRUE(Session::instance().loginDone);
    EXPECT_TRUE(alerts().isEmpty()) << alerts().join('|').toStdString();

    // From now on the server takes only signed requests of this login.
    server->requireSignature(QString::fromLatin1(testsupport::kDemoLogin), certfiles::files().publicKey);
    const QString account = Session::instance().userInfo().account;
    auto *pools = static_cast<ams::RavlenAMS *>(biz->ams());
    const quint64 request = OrderCommonFunction::showLoadingWillDismissAfterCustomTime();
    ASSERT_TRUE(OverlayHost::current() && OverlayHost::current()->orderLoading());
    const ams::OrderResult result = QCoro::waitFor(pools->placeMarketOrder(
        account, account, mds::OrderSide::buy, symbol, mds::TimeInForce::IOC, 1000, 0, 0, 0, mds::ExecInst::PartialFill));
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->ok);
    ASSERT_EQ(result->reply.value("ErrInfo", Json::object()).value("code", 0), 120) << result->reply.dump();

    OrderCommonFunction::dealOrderRestApiCallBack(&*result, request);
    drainEvents();
    // The one thing shown is the certificate question, over the main window.
    EXPECT_EQ(alerts(), QStringList{translate(QStringLiteral("certificate_verify_title"))});
    EXPECT_FALSE(OverlayHost::current()->orderLoading()) << "the failure ended the overlay";
    EXPECT_FALSE(TradeManager::instance().requestOrderTimer);
}
