/*
 * Renders one announcement in a text browser that opens no links and loads no resources.
 * setContent sanitises the text, applies style sheet, font and palette, then shows HTML, nothing
 * or plain text, and the same branch picks the accessible text. heightForWidth measures the result
 * for the card that holds the view.
 */
#include "business/announcement_views/announcement_content_view.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

InertTextBrowser::InertTextBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    // Comes after setReadOnly, which sets interaction flags of its own. The link flags are left
    // out, so links cannot be activated by mouse or keyboard.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
}

QVariant InertTextBrowser::loadResource(int type, const QUrl &name)
{
    Q_UNUSED(type);
    Q_UNUSED(name);
    ++_resourceRequests;
    return {};
}

AnnouncementContentView::AnnouncementContentView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _browser = new InertTextBrowser(this);
    _browser->viewport()->setAutoFillBackground(false);
    _browser->setAutoFillBackground(false);
    // The drawn text is not what assistive technologies read; the widget's name is.
    _browser->setAccessibleName(QString());
    layout->addWidget(_browser);
}

void AnnouncementContentView::setContent(const QString &content, const Look &look)
{
    // _look is empty until the first call, so that call goes through even with empty content.
    if (_look && *_look == look && _content == content)
        return;
    ++_preparations;
    _content = content;
    _look = look;
    _document = AnnouncementContent::sanitizeHtml(content, look.surface, look.text);
    QTextDocument *document = _browser->document();
    // Must precede setHtml: a QTextDocument applies its default style sheet only to HTML loaded
    // afterwards.
    document->setDefaultStyleSheet(
        AnnouncementContent::styleSheet(look.text, look.fontFamily, look.fontPx, look.divider, look.rightToLeft));
    QFont font(look.fontFamily);
    font.setPixelSize(look.fontPx);
    document->setDefaultFont(font);
    QPalette palette = _browser->palette();
    palette.setColor(QPalette::Text, look.text);
    palette.setColor(QPalette::Base, look.surface);
    _browser->setPalette(palette);
    if (_document) {
        _browser->setHtml(_document->toHtml());
        _accessibleText = AnnouncementContent::_accessibleText(_document->body);
    } else if (AnnouncementContent::admit(content) != AnnouncementContent::Refusal::none) {
        // Refused content is dropped before it is queued; should any reach here, the renderer
        // gets none of it either.
        _browser->clear();
        _accessibleText.clear();
    } else {
        _browser->setPlainText(content);
        _accessibleText = content;
    }
    setAccessibleName(_accessibleText);
    updateGeometry();
}

int AnnouncementContentView::heightForWidth(int width) const
{
    // Measured on a copy: the browser lays its own document out for its viewport.
    const std::unique_ptr<QTextDocument> copy(_browser->document()->clone());
    copy->setTextWidth(width - 2 * _browser->frameWidth());
    // Rounded up so the last line is not cut: a height of 100.2 gives 101.
    return int(std::ceil(copy->size().height())) + 2 * _browser->frameWidth();
}
