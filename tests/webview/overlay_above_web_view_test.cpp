#include "support/spin.h"

#include <ui/overlay_host.h>

#include <ravlen_mds/util/clock.h>

#include <QImage>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

// The chart page is a web view; its native surface must not hide toasts and masks.
TEST(OverlayAboveWebView, ToastCoversTheWebPageAndGoesAway)
{
    mds::ManualClock clock;
    clock.install();
    QWidget window;
    window.resize(400, 300);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new QWebEngineView(&window);
    layout->addWidget(view);
    bool loaded = false;
    QObject::connect(view, &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
    view->setHtml(QStringLiteral("<html><body style=\"margin:0;background:#00a000\"></body></html>"));
    auto *host = new OverlayHost(&window);
    window.show();
    ASSERT_TRUE(testsupport::spinUntil([&] { return loaded; }, 20000));

    const QPoint middle = window.rect().center();
    const auto pixel = [&] { return window.grab().toImage().pixelColor(middle); };
    // The page's first frame comes from the web engine's own process some time after the load:
    // wait for that frame itself.
    const QColor page(0, 160, 0);
    ASSERT_TRUE(testsupport::spinUntil([&] { return pixel() == page; }, 20000))
        << "the web page itself must be drawn; the middle shows " << pixel().name().toStdString();

    host->showToast(QStringLiteral("Order sent."), 3000);
    testsupport::drainEvents();
    EXPECT_NE(pixel(), page) << "the toast must be drawn above the web view";

    clock.advance(3000);
    testsupport::drainEvents();
    EXPECT_FALSE(host->toastVisible());
    EXPECT_EQ(pixel(), page);
}

} // namespace
