#include <ravlen_mds/communication/read_pacer.h>
#include <ravlen_mds/util/microtask.h>

#include "support/spin.h"
#include "support/test_ca.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>

using namespace mds;
using testsupport::spinUntil;

namespace {

// A TLS web socket pair on loopback: the server side sends, the client side is paced.
class ReadPacerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto &pki = testsupport::testPki();
        QSslConfiguration serverTls = QSslConfiguration::defaultConfiguration();
        serverTls.setLocalCertificate(QSslCertificate::fromPath(pki.serverCert).value(0));
        QFile keyFile(pki.serverKey);
        ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
        serverTls.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa));
        server = std::make_unique<QWebSocketServer>(QStringLiteral("pacer test"), QWebSocketServer::SecureMode);
        server->setSslConfiguration(serverTls);
        ASSERT_TRUE(server->listen(QHostAddress::LocalHost));

        client = std::make_unique<QWebSocket>();
        QSslConfiguration clientTls = QSslConfiguration::defaultConfiguration();
        clientTls.setCaCertificates(QSslCertificate::fromPath(pki.caCert));
        client->setSslConfiguration(clientTls);
        // As the dispatcher does: what a message brings is handed on to listeners afterwards.
        QObject::connect(client.get(), &QWebSocket::textMessageReceived, client.get(), [this](const QString &text) {
            received << text;
            Microtasks::post([this, text] { handedOn << text; });
        });
        client->open(QUrl(QStringLiteral("wss://localhost:%1").arg(server->serverPort())));
        ASSERT_TRUE(spinUntil([&] { return server->hasPendingConnections(); }));
        peer.reset(server->nextPendingConnection());
        ASSERT_TRUE(spinUntil([&] { return client->state() == QAbstractSocket::ConnectedState; }));
        pacer = ReadPacer::attach(client.get());
        ASSERT_NE(pacer, nullptr);
    }
    void TearDown() override
    {
        peer.reset();
        client.reset();
        server.reset();
        testsupport::drainEvents();
    }

    void send(const QString &text)
    {
        peer->sendTextMessage(text);
        peer->flush();
    }
    // Messages right after each other; with frames being drawn (a display), until the stream
    // counts as busy and is held. True when it was.
    bool stream(bool drawing, int messages = 200)
    {
        for (int i = 0; i < messages && !pacer->isHolding(); ++i) {
            if (drawing)
                ReadPacer::beforeFrame();
            const qsizetype before = received.size();
            send(QStringLiteral("warm %1").arg(i));
            if (!spinUntil([&] { return received.size() > before; }))
                return false;
        }
        return pacer->isHolding();
    }
    void makeBusy()
    {
        ASSERT_TRUE(stream(true)) << "back-to-back messages while drawing never made a busy stream";
        received.clear();
    }
    // Sends while the client's event loop does not run, so what was sent sits in its kernel.
    void sendWhileHeld(const QStringList &texts)
    {
        for (const QString &text : texts)
            send(text);
        QThread::msleep(30);
    }

    std::unique_ptr<QWebSocketServer> server;
    std::unique_ptr<QWebSocket> client;
    std::unique_ptr<QWebSocket> peer;
    ReadPacer *pacer = nullptr;
    QStringList received;
    QStringList handedOn;
};

} // namespace

TEST_F(ReadPacerTest, AHeldStreamIsHandledInOrderByTheNextFrameBeforeItReturns)
{
    makeBusy();
    sendWhileHeld({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    EXPECT_TRUE(received.isEmpty());

    handedOn.clear();
    ReadPacer::beforeFrame();
    EXPECT_EQ(received, QStringList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_EQ(handedOn, received);  // the listeners heard of them before the frame is drawn
    EXPECT_EQ(pacer->framesRead(), 1);
    EXPECT_TRUE(pacer->isHolding());  // data was waiting: still busy

    // A frame that finds nothing waiting ends the hold: the next message is read as it comes.
    ReadPacer::beforeFrame();
    EXPECT_FALSE(pacer->isHolding());
    send(QStringLiteral("D"));
    ASSERT_TRUE(spinUntil([&] { return received.size() == 4; }));
    EXPECT_EQ(received.last(), QStringLiteral("D"));
}

TEST_F(ReadPacerTest, NothingIsHeldWhileNoFramesAreDrawnOrForAShortBurst)
{
    // A stream with nothing on screen to pace it by is read as it comes (once the frames of
    // whatever ran before are old enough).
    QThread::msleep(2 * ReadPacer::kDrawingMs);
    EXPECT_FALSE(stream(false));
    // Nor are a few answers in a row held, even while frames are drawn.
    QThread::msleep(2 * ReadPacer::kBusyGapMs);
    EXPECT_FALSE(stream(true, ReadPacer::kBusyReads / 2));
}

TEST_F(ReadPacerTest, WithoutFramesAHeldStreamIsStillReadSoon)
{
    makeBusy();
    sendWhileHeld({QStringLiteral("A"), QStringLiteral("B")});
    ASSERT_TRUE(spinUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, QStringList({QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_GE(pacer->holdsTimedOut(), 1);
}

TEST_F(ReadPacerTest, AFrameDuringAMessagesHandlingOnlyLetsTheEventLoopRead)
{
    makeBusy();
    sendWhileHeld({QStringLiteral("A")});
    {
        ReadPacer::Handling handling;
        ReadPacer::beforeFrame();
    }
    EXPECT_TRUE(received.isEmpty());
    EXPECT_FALSE(pacer->isHolding());
    ASSERT_TRUE(spinUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(pacer->framesRead(), 0);
}

TEST_F(ReadPacerTest, APeerClosingWhileHeldIsNoticedAndLeavesNothingBehind)
{
    makeBusy();
    bool closed = false;
    QObject::connect(client.get(), &QWebSocket::disconnected, client.get(), [&closed] { closed = true; });
    peer->close();
    ReadPacer::beforeFrame();  // the close is the event loop's to report
    ASSERT_TRUE(spinUntil([&] { return closed; }));
    ReadPacer::beforeFrame();
    EXPECT_TRUE(ReadPacer::of(client.get()) == nullptr || !ReadPacer::of(client.get())->isHolding());
}
