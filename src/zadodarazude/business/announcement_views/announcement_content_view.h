#pragma once

#include "business/announcements/announcement_content.h"

#include <QColor>
#include <QTextBrowser>
#include <QWidget>

// A text browser that never follows a link and never loads a resource: every resource request
// answers empty, so nothing in an announcement reaches the network or the disk.
class InertTextBrowser final : public QTextBrowser
{
    Q_OBJECT
public:
    explicit InertTextBrowser(QWidget *parent = nullptr);
    QVariant loadResource(int type, const QUrl &name) override;
    int resourceRequests() const { return _resourceRequests; }
    // Room between the text and the scroll bar.
    void setEndPadding(int pixels) { setViewportMargins(0, 0, pixels, 0); }

private:
    int _resourceRequests = 0;
};

// Shows one announcement's content: sanitised HTML with the fixed style map, or the raw text
// as plain selectable text when it holds no element. Text can be selected and copied. The
// accessible name carries the plain-text version. Re-sanitises only when the content or one of
// its colours changes. UI thread.
class AnnouncementContentView final : public QWidget
{
    Q_OBJECT
public:
    struct Look {
        QColor surface;
        QColor text;
        QColor divider;
        QString fontFamily;
        int fontPx = 15;
        bool rightToLeft = false;
        friend bool operator==(const Look &, const Look &) = default;
    };

    explicit AnnouncementContentView(QWidget *parent = nullptr);

    void setContent(const QString &content, const Look &look);
    const std::optional<SanitizedDocument> &document() const { return _document; }
    QString accessibleText() const { return _accessibleText; }
    InertTextBrowser *browser() const { return _browser; }
    // The height the content needs at width.
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    int preparations() const { return _preparations; }

private:
    InertTextBrowser *_browser;
    QString _content;
    std::optional<Look> _look;
    std::optional<SanitizedDocument> _document;
    QString _accessibleText;
    int _preparations = 0;
};
