/*
 * Connects the status bar and the access point list to AccessServerViewModel. A link object owned
 * by the bar starts a ping round and hands the model a callback that starts the next one, so the
 * rounds chain until the bar, the model or the session's permission to update is gone. makeList
 * builds the list and turns a picked row into a switch. Both hold the model through QPointer,
 * because it may be destroyed first.
 */
#include "business/main/access_servers/access_server_view_model.h"

#include "business/main/access_servers/widgets/access_server_list_widget.h"
#include "business/main/status_bar/widgets/bottom_status_bar_widget.h"
#include "business/main/status_bar/widgets/status_indicators.h"
#include "ui/ui_utils.h"
#include "foundation/utils/app_utils.h"
#include "state/session.h"

namespace {

// Ties one status bar to the latency model: runs the rounds while the bar lives, pings faster
// while the list is open, and repaints the bar's latency when the point in use changes. Child
// of the bar, so it dies with it and the round loop ends after the round in flight.
class AccessServerBarLink final : public QObject
{
public:
    AccessServerBarLink(BottomStatusBarWidget *bar, AccessServerViewModel *model) : QObject(bar), _bar(bar), _model(model)
    {
        if (!_model)
            return;
        // The id contains the link's own address, so two bars keep separate listeners and each
        // destructor removes its own.
        const QString id = listenerId();
        _model->addReloadListener(id, [bar = QPointer<BottomStatusBarWidget>(bar)] {
            if (bar)
                bar->update();
        });
        connect(_model, &AccessServerViewModel::latencyChanged, this, [this] { refresh(); });
        connect(_model, &AccessServerViewModel::rowsChanged, this, [this] { refresh(); });
        connect(bar, &BottomStatusBarWidget::accessServersShownChanged, this, [this](bool shown) {
            if (_model)
                _model->setPingIntervalSeconds(shown ? AccessServerViewModel::kOpenListIntervalSeconds
                                                     : AccessServerViewModel::kIntervalSeconds);
        });
        ping();
    }
    ~AccessServerBarLink() override
    {
        // The interval is put back because the bar can go while the list is open, which would
        // leave the model at the open list's pace.
        if (_model) {
            _model->removeReloadListener(listenerId());
            _model->setPingIntervalSeconds(AccessServerViewModel::kIntervalSeconds);
        }
    }

private:
    QString listenerId() const { return QStringLiteral("StatusBar@") + QString::number(quintptr(this)); }

    void ping()
    {
        if (!_model || _model->accessServers().empty())
            return;
        QPointer<AccessServerBarLink> self(this);
        // The model calls this after the round and the wait that follows it, not straight after
        // the last answer. The rows are passed again each time, so a reloaded list is used from
        // the next round on.
        _model->ping(_model->accessServers(), [self] {
            if (self && Session::instance().canUpdate())
                self->ping();
        });
    }

    void refresh()
    {
        if (_bar && _model)
            _bar->latency()->setLatencyMs(_model->currentAccessServer().latencyMs);
    }

    QPointer<BottomStatusBarWidget> _bar;
    QPointer<AccessServerViewModel> _model;
};

} // namespace

void AccessServerViewModel::followStatusBar(BottomStatusBarWidget *bar, AccessServerViewModel *model)
{
    new AccessServerBarLink(bar, model);
}

QWidget *AccessServerViewModel::makeList(AccessServerViewModel *shown, std::function<void()> close)
{
    QPointer<AccessServerViewModel> model(shown);
    return new AccessServerListWidget(model, [model, close](const QString &ip, int latencyMs) {
        // 0 stands for unreachable and is also the figure of a row not measured yet. The list
        // stays open, so another row can be picked.
        if (latencyMs == 0) {
            UIUtils::showToast(QStringLiteral("access point not available."));
            return;
        }
        if (close)
            close();
        if (model) {
            // Dropping the returned task does not stop the switch; the coroutine runs on by
            // itself.
            QCoro::Task<> task = model->switchIP(ip, [] {});
            Q_UNUSED(task);
        }
    });
}
