#pragma once

#include <QVBoxLayout>
#include <QWidget>

// The base of a page inside a tab view that keeps its body, and with it the body's state and
// scroll position, while other tabs are shown: build() makes the body once through
// buildWidget(), which pages override (the base gives an empty placeholder), and never again.
// UI thread.
class KeepAlivePageState : public QWidget
{
public:
    explicit KeepAlivePageState(QWidget *parent = nullptr) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    bool wantKeepAlive() const { return true; }
    // The body, built on the first call (also on the first show).
    QWidget *build()
    {
        if (!_body) {
            _body = buildWidget();
            layout()->addWidget(_body);
        }
        return _body;
    }
    QWidget *body() const { return _body; }

protected:
    virtual QWidget *buildWidget() { return new QWidget(this); }
    void showEvent(QShowEvent *event) override
    {
        build();
        QWidget::showEvent(event);
    }

private:
    QWidget *_body = nullptr;
};
