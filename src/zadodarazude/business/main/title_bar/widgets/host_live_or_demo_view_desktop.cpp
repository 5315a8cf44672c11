/*
 * Keeps a cached copy of the session's live-host flag and paints the badge from it. Account events
 * change the flag and theme changes leave it alone; both only schedule a repaint, which reads the
 * colours and font anew.
 */
#include "business/main/title_bar/widgets/host_live_or_demo_view_desktop.h"

#include "state/session.h"
#include "themes/qt_theme.h"
#include "themes/text_styles.h"

#include <ravlen_mds/business/account_info.h>
#include <ravlen_mds/business/event_buses.h>

#include <QPainter>

HostLiveOrDemoViewDesktop::HostLiveOrDemoViewDesktop(QWidget *parent)
    : QWidget(parent), _isLive(Session::instance().userInfo().isLiveHost)
{
    setObjectName(QStringLiteral("hostLiveOrDemo"));
    setFixedSize(sizeHint());
    // The event only triggers the check: the flag is read from the session, which must hold the
    // new account data by then.
    _subscription = mds::businessEventBus().subscribe<mds::AccountInfo>(this, [this](const mds::AccountInfo &) {
        const bool live = Session::instance().userInfo().isLiveHost;
        if (live == _isLive)
            return;
        _isLive = live;
        update();
    });
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

QColor HostLiveOrDemoViewDesktop::color() const
{
    const RavlenTheme &tokens = QtTheme::instance().tokens();
    if (_isLive)
        return QtTheme::qColor(tokens[ThemeColor::liveBadge]);
    QColor demo = QtTheme::qColor(tokens[ThemeColor::demoBadge]);
    // The demo token's own alpha is dropped, so frame and text are drawn opaque.
    demo.setAlpha(255);
    return demo;
}

QSize HostLiveOrDemoViewDesktop::sizeHint() const
{
    return QSize(qRound(ScaleNum::scale(kWidth)), qRound(ScaleNum::scale(kHeight)));
}

void HostLiveOrDemoViewDesktop::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = color();
    const double radius = ScaleNum::scale(3);
    painter.setPen(QPen(colour, 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset keeps the 1-pixel line inside the widget: at 52 by 18 the frame runs
    // from 0.5 to 51.5 and from 0.5 to 17.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    const DesktopTheme &theme = QtTheme::instance().theme();
    QFont font = ScaleTextStyle::scale(theme.textTheme[int(TextRole::labelSmall)].value_or(TextStyle{})).toFont();
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(rect(), Qt::AlignCenter, text());
}
