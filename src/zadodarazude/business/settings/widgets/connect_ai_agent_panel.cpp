/*
 * Builds a help card in code: a title row that doubles as a drag handle, above a scroll area with
 * example requests, links, a sample configuration and an install command. The constructor does the
 * layout, shows the release label known so far, then starts a refresh that updates the label later
 * if it changed. One event filter serves both the title row, where it moves the panel, and the
 * links, where it records the hovered one. open() creates the panel, fits it to the window and
 * ties its close signal to the overlay dialog. Theme colours are read while building, so an open
 * panel keeps them.
 */
#include "business/settings/widgets/connect_ai_agent_panel.h"

#include "business/settings/mcp_release_version.h"
#include "foundation/languages/message_tables.h"
#include "platform/system_utils.h"
#include "ui/custom_scroll_bar_theme.h"
#include "ui/overlay_host.h"
#include "ui/ui_utils.h"

#include <themes/qt_theme.h>

#include <QApplication>
#include <QClipboard>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QColor token(ThemeColor color) { return QtTheme::qColor(QtTheme::instance().tokens()[color]); }

// The size is rounded because QFont takes whole pixels, so 12.6 becomes 13. Wrapping is on by
// default; the labels of the title row turn it off again to stay on one line. HexArgb keeps the
// colour's alpha in the style sheet.
QLabel *textLabel(const QString &text, double pixelSize, const QColor &color, QWidget *parent, int weight = 400)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(int(std::lround(pixelSize)));
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    return label;
}

}  // namespace

ConnectAiAgentPanel::ConnectAiAgentPanel(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("connect-ai-agent-panel"));
    const bool dark = QtTheme::instance().theme().brightness == Brightness::dark;
    // The id selector confines the background and border to the panel itself; a bare rule would
    // also reach the child labels and frames.
    setStyleSheet(QStringLiteral("#connect-ai-agent-panel { background: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(token(ThemeColor::cardBgElevated).name(QColor::HexArgb),
                           token(ThemeColor::borderDefault).name(QColor::HexArgb)));
    // The shadow is stronger on the dark theme: alpha 128 of 255 is about half opaque, 31 about an
    // eighth.
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 6);
    shadow->setBlurRadius(20);
    shadow->setColor(QColor(0, 0, 0, dark ? 128 : 31));
    setGraphicsEffect(shadow);

    const QColor muted = token(ThemeColor::textMuted);
    const QColor primary = token(ThemeColor::primaryText);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);

    // The filter sits on the row, not on its labels: a plain QLabel ignores mouse presses, so they
    // travel up to the row and start a drag. The close button accepts its own presses and
    // therefore does not drag.
    _titleRow = new QWidget(this);
    _titleRow->setCursor(Qt::SizeAllCursor);
    _titleRow->installEventFilter(this);
    auto *titleRow = new QHBoxLayout(_titleRow);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(0);
    auto *title = textLabel(translate(QStringLiteral("settings_mcp_server")), 15, primary, _titleRow, 600);
    title->setWordWrap(false);
    titleRow->addWidget(title);
    auto *suffix = textLabel(QStringLiteral(" (MCP Server)"), 12, muted, _titleRow);
    suffix->setWordWrap(false);
    titleRow->addWidget(suffix);
    // Created empty; showVersion() fills it or hides it at the end of the constructor.
    _version = textLabel(QString(), 11, muted, _titleRow);
    _version->setObjectName(QStringLiteral("connect-ai-agent-version"));
    _version->setWordWrap(false);
    _version->setContentsMargins(8, 0, 8, 0);
    titleRow->addWidget(_version);
    titleRow->addStretch(1);
    auto *close = new QToolButton(_titleRow);
    close->setObjectName(QStringLiteral("connect-ai-agent-close"));
    close->setFixedSize(24, 24);
    close->setText(QStringLiteral("\u2715"));
    // This text comes from Qt's own translation context, not from the application's message
    // tables.
    close->setToolTip(QApplication::translate("QPlatformTheme", "Close"));
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; color: %1; font-size: 16px; }")
                             .arg(token(ThemeColor::secondaryText).name(QColor::HexArgb)));
    connect(close, &QToolButton::clicked, this, &ConnectAiAgentPanel::closeRequested);
    titleRow->addWidget(close);
    layout->addWidget(_titleRow);

    // The body follows the viewport's width, so long texts wrap and no horizontal bar is needed;
    // extra height scrolls.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    CustomScrollBarTheme::apply(scroll);
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(6);
    column->addWidget(textLabel(translate(QStringLiteral("settings_mcp_intro")), 13, muted, body));
    column->addSpacing(14);
    // The same key names the label and finds its translation.
    for (const char *key : {"settings_mcp_example_close", "settings_mcp_example_alert", "settings_mcp_example_pnl"}) {
        auto *example = new QLabel(body);
        example->setObjectName(QString::fromLatin1(key));
        example->setWordWrap(true);
        example->setTextFormat(Qt::RichText);
        const QString quote = QStringLiteral("<span style=\"color:%1\">%2</span>");
        const QString marks = token(ThemeColor::secondaryText).name();
        // The translation is escaped because the label is set to rich text, where a "<" or "&" in
        // it would be read as markup. Passing both values to one arg() call fills them in a single
        // pass, so a "%1" inside a translated text is left alone.
        example->setText(quote.arg(marks, QStringLiteral("\u201C"))
                         + QStringLiteral("<span style=\"color:%1\">%2</span>")
                               .arg(primary.name(), translate(QString::fromLatin1(key)).toHtmlEscaped())
                         + quote.arg(marks, QStringLiteral("\u201D")));
        QFont font(QStringLiteral("Roboto_Regular"));
        font.setPixelSize(13);
        example->setFont(font);
        // Layout spacing is 0 here, so the 3-pixel margins alone separate the examples: 3 below
        // one and 3 above the next leave 6.
        example->setStyleSheet(QStringLiteral("QLabel { border: 1px solid %1; border-radius: 5px; padding: 8px 12px; "
                                              "margin: 3px 0px; }")
                                   .arg(token(ThemeColor::borderDefault).name(QColor::HexArgb)));
        column->addWidget(example);
    }
    column->addSpacing(11);
    // These buttons are made without a parent; they become children of the body when this row is
    // added to the column.
    auto *links = new QHBoxLayout;
    links->setSpacing(8);
    links->addWidget(link(QStringLiteral("settings_mcp_download_windows"),
                          McpReleaseSettings::downloadUrl(QStringLiteral("ravlen-api-mcp-windows.zip"))));
    links->addWidget(link(QStringLiteral("settings_mcp_download_macos"),
                          McpReleaseSettings::downloadUrl(QStringLiteral("ravlen-api-mcp-macos.zip"))));
    links->addWidget(link(QStringLiteral("settings_mcp_setup_guide"), McpReleaseSettings::repositoryPage));
    links->addStretch(1);
    column->addLayout(links);
    column->addSpacing(10);
    column->addWidget(textLabel(translate(QStringLiteral("settings_mcp_setup_hint")), 11, muted, body));
    column->addSpacing(6);
    column->addWidget(codeBlock(QStringLiteral("config.json"), sampleConfig()));
    column->addSpacing(8);
    column->addWidget(textLabel(translate(QStringLiteral("settings_mcp_install_hint")), 11, muted, body));
    column->addSpacing(6);
    column->addWidget(codeBlock(QStringLiteral("Windows"), QStringLiteral(".\\install.bat")));
    column->addSpacing(4);
    column->addWidget(textLabel(translate(QStringLiteral("settings_mcp_connect_hint")), 11, muted, body));
    column->addStretch(1);
    // Handed over once the column is filled. The scroll area takes ownership of the body, which
    // was created without a parent.
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    // Runs before the refresh, so the label already shows what is known while the request is under
    // way.
    showVersion();
    QPointer<ConnectAiAgentPanel> self(this);
    // The panel may be closed while the request runs, so the coroutine checks a QPointer after the
    // wait. It is a parameter and not a capture: parameters are copied into the coroutine's frame,
    // while captures would die with this local lambda when the constructor returns.
    const auto refresh = [](QPointer<ConnectAiAgentPanel> panel) -> QCoro::Task<> {
        const bool changed = co_await McpReleaseVersion::refreshIfDue();
        if (changed && panel)
            panel->showVersion();
    };
    // The returned task is not awaited; a QCoro task starts at once and runs on by itself.
    refresh(self);
}

// Called at construction and again after a refresh that changed the label. The text "-latest-"
// stands for no known release here and hides the label.
void ConnectAiAgentPanel::showVersion()
{
    const QString label = McpReleaseVersion::label();
    _version->setText(label);
    _version->setVisible(label != QLatin1String("-latest-"));
}

// The same string is displayed and copied to the clipboard, so it has to stay valid JSON. The
// address, USER1 and the texts in angle brackets are placeholders for the user's own values.
QString ConnectAiAgentPanel::sampleConfig()
{
    return QStringLiteral("{\n"
                          "  \"net\": { \"timeout\": 30, \"verify_tls\": true },\n"
                          "  \"sites\": {\n"
                          "    \"main\": {\n"
                          "      \"url\": \"https://your-broker-back-office.example\",\n"
                          "      \"accounts\": {\n"
                          "        \"USER1\": {\n"
                          "          \"apikey\": \"<the API key from your broker>\",\n"
                          "          \"password\": \"<your trading password>\"\n"
                          "        }\n"
                          "      }\n"
                          "    }\n"
                          "  }\n"
                          "}");
}

// Builds one titled box whose button copies exactly the text shown. The box has no parent until
// the caller adds it to a layout. The title also names the button, so "Windows" gives
// "copy-Windows".
QWidget *ConnectAiAgentPanel::codeBlock(const QString &title, const QString &code)
{
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("code-block"));
    box->setStyleSheet(QStringLiteral("#code-block { background: %1; border: 1px solid %2; border-radius: 5px; }")
                           .arg(token(ThemeColor::cardBg).name(QColor::HexArgb),
                                token(ThemeColor::borderDefault).name(QColor::HexArgb)));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(textLabel(QStringLiteral("</>"), 11, token(ThemeColor::secondaryText), box));
    // The stretch factor gives the title the spare width, which pushes the copy button to the far
    // edge.
    header->addWidget(textLabel(title, 12, token(ThemeColor::primaryText), box), 1);
    auto *copy = new QToolButton(box);
    copy->setObjectName(QStringLiteral("copy-") + title);
    copy->setFixedSize(28, 28);
    copy->setText(QStringLiteral("\u2398"));
    copy->setToolTip(translate(QStringLiteral("palette_copy")));
    copy->setStyleSheet(QStringLiteral("QToolButton { border: none; color: %1; font-size: 16px; }")
                            .arg(token(ThemeColor::secondaryText).name(QColor::HexArgb)));
    // The code is captured by value because the click comes long after this function has returned.
    connect(copy, &QToolButton::clicked, this, [this, code] {
        QApplication::clipboard()->setText(code);
        UIUtils::showToast(translate(QStringLiteral("security_TFA_copy_tips")));
    });
    header->addWidget(copy);
    layout->addLayout(header);
    auto *line = new QFrame(box);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(token(ThemeColor::dividerLine).name(QColor::HexArgb)));
    layout->addWidget(line);
    layout->addSpacing(6);
    auto *text = new QLabel(code, box);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Keeps code reading left to right when the interface language runs right to left.
    text->setLayoutDirection(Qt::LeftToRight);
    QFont mono(QStringLiteral("monospace"));
    // The families are tried in order, and the style hint asks for a fixed-width fallback when
    // none is installed, so the JSON indentation still lines up.
    mono.setFamilies({QStringLiteral("monospace"), QStringLiteral("Menlo"), QStringLiteral("Consolas"),
                      QStringLiteral("Courier New")});
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    text->setFont(mono);
    text->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(token(ThemeColor::secondaryText).name(QColor::HexArgb)));
    layout->addWidget(text);
    return box;
}

// The translation key becomes the button's object name, which the event filter stores on hover and
// hoveredLink() returns. Renaming the object would therefore change what hoveredLink() reports.
QPushButton *ConnectAiAgentPanel::link(const QString &labelKey, const QString &address)
{
    auto *button = new QPushButton(translate(labelKey));
    button->setObjectName(labelKey);
    button->setCursor(Qt::PointingHandCursor);
    button->setAttribute(Qt::WA_Hover);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: 1px solid %1; border-radius: 5px; "
                                         "padding: 7px 14px; color: %2; font-size: 12px; }"
                                         "QPushButton:hover { background: %3; border: none; color: white; }")
                              .arg(token(ThemeColor::borderDefault).name(QColor::HexArgb),
                                   token(ThemeColor::primaryText).name(QColor::HexArgb),
                                   token(ThemeColor::brandPrimary).name(QColor::HexArgb)));
    button->installEventFilter(this);
    connect(button, &QPushButton::clicked, this, [address] { SystemUtils::launchUrlInBrowser(address); });
    return button;
}

// Observes and passes on: every path ends in the base filter, so the row and the buttons still
// handle their own events.
bool ConnectAiAgentPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _titleRow) {
        // The row gets every kind of event (paint, hover, layout); only mouse events drag.
        const auto *mouse = dynamic_cast<const QMouseEvent *>(event);
        if (!mouse)
            return QFrame::eventFilter(watched, event);
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            _dragging = true;
            // Remembers the distance from the panel's position to the cursor. A press at (500,
            // 300) with the panel at (100, 50) stores (400, 250); moving the cursor to (520, 310)
            // then puts the panel at (120, 60).
            _dragFrom = mouse->globalPosition().toPoint() - pos();
        } else if (event->type() == QEvent::MouseMove && _dragging && parentWidget()) {
            const QRect area = parentWidget()->rect();
            QPoint to = mouse->globalPosition().toPoint() - _dragFrom;
            // Keeps the whole panel inside its parent: 480 wide in an area of 800, x runs from 0
            // to 320. The inner max matters when the parent is smaller than the panel, because
            // std::clamp needs an upper bound that is not below the lower one.
            to.setX(std::clamp(to.x(), 0, std::max(0, area.width() - width())));
            to.setY(std::clamp(to.y(), 0, std::max(0, area.height() - height())));
            move(to);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            _dragging = false;
        }
    } else if (event->type() == QEvent::Enter) {
        _hovered = watched->objectName();
    } else if (event->type() == QEvent::Leave && _hovered == watched->objectName()) {
        _hovered.clear();
    }
    return QFrame::eventFilter(watched, event);
}

// Takes the window's size up to the maximum: a window of 1280 by 720 gives 480 by 560, one of 400
// by 500 gives 400 by 500.
QSize ConnectAiAgentPanel::panelSize(const QSize &window)
{
    return {std::min(window.width(), kMaxWidth), std::min(window.height(), kMaxHeight)};
}

// The gap above the panel shrinks from 56 to 0 as the window gets lower. For a panel 560 high, a
// window of 700 gives 56, one of 590 gives 30 and one of 500 gives 0.
int ConnectAiAgentPanel::panelTop(int windowHeight, int panelHeight)
{
    return std::clamp(windowHeight - panelHeight, 0, 56);
}

// A null window falls back to the current overlay host. The size is fixed from the host window as
// it is now.
OverlayDialog *ConnectAiAgentPanel::open(QWidget *window)
{
    OverlayHost *host = window ? OverlayHost::of(window) : OverlayHost::current();
    if (!host)
        return nullptr;
    auto *panel = new ConnectAiAgentPanel;
    panel->setFixedSize(panelSize(host->window()->size()));
    OverlayDialog *dialog = host->openDialog(panel, true);
    // The dialog is the connection's context, so the lambda cannot run once the dialog is gone.
    connect(panel, &ConnectAiAgentPanel::closeRequested, dialog, [dialog] { dialog->done(0); });
    return dialog;
}
