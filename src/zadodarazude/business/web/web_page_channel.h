#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>

class QWidget;

// One message a page posted through window.chrome.webview.postMessage: a text as it was, an
// object as its JSON text (empty, with the error, when it could not be encoded), anything else
// as none of both. origin is the sender's origin as the engine gives it.
struct PageMessage
{
    enum class Kind { text, object, other };
    Kind kind = Kind::other;
    QString text;
    QString encodeError;
    QString origin;
};

// A page that stays where its rule lets it: every navigation the rule refuses is counted, logged
// and handed to refused() (main frame and sub-frames alike); pop-up windows are never opened.
class OriginLockedPage : public QWebEnginePage
{
    Q_OBJECT
public:
    using Rule = std::function<bool(const QUrl &url, bool mainFrame)>;
    OriginLockedPage(Rule rule, QString logTag, QObject *parent = nullptr);

    bool permits(const QUrl &url, bool mainFrame) const { return _rule && _rule(url, mainFrame); }
    int refusedNavigations() const { return _refused; }
    const QString &logTag() const { return _logTag; }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    virtual void refused(const QUrl &url, NavigationType type, bool isMainFrame);

private:
    Rule _rule;
    QString _logTag;
    int _refused = 0;
};

// The object the page's channel reaches in the terminal's own script world.
class PageMessageObject final : public QObject
{
    Q_OBJECT
public:
    using Sink = std::function<void(const PageMessage &message)>;
    explicit PageMessageObject(Sink sink, QObject *parent = nullptr) : QObject(parent), _sink(std::move(sink)) {}

public slots:
    void post(const QString &kind, const QString &text, const QString &encodeError, const QString &origin);

private:
    Sink _sink;
};

// Gives a page window.chrome.webview.postMessage (the message channel its scripts expect) and
// passes on only what the top document posted itself; the listener runs in the terminal's own
// script world, where the page's scripts cannot reach the web channel.
class PageMessageChannel final
{
public:
    PageMessageChannel() = delete;
    // key: the property under which the top document's posts travel between the two worlds.
    static void install(QWebEnginePage *page, const QString &key, PageMessageObject::Sink sink);
    static QString channelScript(const QString &key);
    static QString listenerScript(const QString &key);
};

// The permission dialog over the window of context: "Allow" grants, "Deny" denies, closing it
// otherwise leaves the answer open. Without an overlay host the answer stays open.
void askPagePermission(QWidget *context, QWebEnginePage *page, const QUrl &origin, QWebEnginePage::Feature feature);
