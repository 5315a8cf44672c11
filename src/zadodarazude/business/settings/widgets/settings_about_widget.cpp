#include "business/settings/widgets/settings_about_widget.h"

#include "business/settings/about_view_model.h"
#include "common/languages/message_tables.h"
#include "common/ui/overlay_host.h"
#include "common/ui/view_model_registry.h"
#include "common/utils/app_utils.h"

#include <ravlen_mds/util/clock.h>
#include <themes/qt_theme.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QColor token(ThemeColor color) { return QtTheme::qColor(QtTheme::instance().tokens()[color]); }

bool present(const std::optional<QString> &text) { return text && !text->isEmpty(); }

QLabel *line(const QString &text, int pixelSize, const QColor &color, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    return label;
}

// A logo drawn from the theme: a rounded frame with the broker's initial. Network logos are not
// fetched by this card; the local image stands in for them too.
class AboutLogo final : public QWidget
{
public:
    explicit AboutLogo(QWidget *parent) : QWidget(parent) { setFixedSize(100, 100); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(token(ThemeColor::brandPrimary), 3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(6, 6, -6, -6), 18, 18);
        QFont font = p.font();
        font.setPixelSize(44);
        font.setBold(true);
        p.setFont(font);
        p.setPen(token(ThemeColor::brandPrimary));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("R"));
    }
};

}  // namespace

SettingsAboutWidget::SettingsAboutWidget(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("settings-about"));
    _tag = QStringLiteral("_aboutRequest") + QString::number(quintptr(this));
    _viewModel = ViewModelRegistry::instance().put(_tag, std::make_unique<AboutViewModel>());
    connect(&_viewModel->aboutEntity, &ObservableBase::changed, this, &SettingsAboutWidget::rebuild);
    connect(&_viewModel->replied, &ObservableBase::changed, this, &SettingsAboutWidget::rebuild);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settings-about-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    _content = new QWidget;
    _contentLayout = new QVBoxLayout(_content);
    _contentLayout->setContentsMargins(0, 0, 0, 0);
    _contentLayout->setSpacing(0);
    scroll->setWidget(_content);
    outer->addWidget(scroll, 1);

    auto *footer = new QFrame(this);
    footer->setObjectName(QStringLiteral("settings-about-footer"));
    footer->setFixedHeight(kFooterHeight);
    footer->setStyleSheet(QStringLiteral("#settings-about-footer { background: %1; border-top: 1px solid %2; }")
                              .arg(token(ThemeColor::panelBg).name(QColor::HexArgb),
                                   token(ThemeColor::dividerLine).name(QColor::HexArgb)));
    auto *footerRow = new QHBoxLayout(footer);
    auto *ok = new QPushButton(translate(QStringLiteral("ok")), footer);
    ok->setObjectName(QStringLiteral("settings-about-ok"));
    const bool dark = QtTheme::instance().theme().brightness == Brightness::dark;
    const QColor buttonBg = dark ? token(ThemeColor::inputBg) : token(ThemeColor::brandPrimary);
    QFont okFont(QStringLiteral("Trebuchet_MS"));
    okFont.setPixelSize(15);
    ok->setFont(okFont);
    ok->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 4px; "
                                     "padding: 8px 50px; }")
                          .arg(buttonBg.name(QColor::HexArgb), token(ThemeColor::textOnBrand).name(QColor::HexArgb)));
    connect(ok, &QPushButton::clicked, this, &SettingsAboutWidget::closeRequested);
    footerRow->addWidget(ok, 0, Qt::AlignCenter);
    outer->addWidget(footer);

    _loading = new QLabel(QStringLiteral("\u25CC"), this);
    _loading->setObjectName(QStringLiteral("settings-about-loading"));
    _loading->setAlignment(Qt::AlignCenter);
    _loading->setFixedSize(20, 20);

    const bool haveCache = _viewModel->setAboutCacheData();
    rebuild();
    AboutViewModel::FetchArgs args;
    args.haveCache = haveCache;
    args.showLoading = false;
    args.showToast = false;
    QPointer<SettingsAboutWidget> self(this);
    args.callBack = [self] {
        if (self)
            self->rebuild();
    };
    _viewModel->getAboutData(std::move(args));
}

SettingsAboutWidget::~SettingsAboutWidget()
{
    if (_viewModel) {
        disconnect(_viewModel, nullptr, this, nullptr);
        _viewModel->onCleanup();
    }
    ViewModelRegistry::instance().remove(_tag);
}

int SettingsAboutWidget::_subtractedHeight(const std::optional<AboutInfoEntity> &info)
{
    const AboutInfoEntity none;
    const AboutInfoEntity &i = info ? *info : none;
    int subtracted = 0;
    for (const auto *text : {&i.email, &i.phone, &i.address, &i.desc})
        subtracted += present(*text) ? 0 : 35;
    return subtracted;
}

bool SettingsAboutWidget::_showPoweredByWidget(const AboutEntity &entity)
{
    return entity.wlSettings && entity.wlSettings->flag("PowerBy").value_or(false);
}

void SettingsAboutWidget::rebuild()
{
    if (!_viewModel)
        return;
    const AboutEntity entity = _viewModel->aboutEntity.value();
    const int height = kFullHeight - _subtractedHeight(entity.infoEntity);
    setFixedSize(kWidth, height);
    while (QLayoutItem *item = _contentLayout->takeAt(0)) {
        delete item->widget();  // never called from inside one of these labels
        delete item;
    }
    const AboutInfoEntity info = entity.infoEntity.value_or(AboutInfoEntity{});
    const QColor primary = token(ThemeColor::primaryText);
    _contentLayout->addSpacing(50);
    auto *logo = new AboutLogo(_content);
    logo->setObjectName(QStringLiteral("settings-about-logo"));
    _contentLayout->addWidget(logo, 0, Qt::AlignHCenter);
    _contentLayout->addSpacing(20);
    _contentLayout->addWidget(line(info.website.value_or(QString()), 16, primary, "about-website", _content));
    _contentLayout->addSpacing(20);
    _contentLayout->addWidget(
        line(QStringLiteral("v") + AppUtils::instance().appInfo.version, 20, token(ThemeColor::versionText), "about-version", _content));
    _contentLayout->addSpacing(20);
    _contentLayout->addWidget(line(info.company.value_or(QString()), 20, primary, "about-company", _content));
    _contentLayout->addSpacing(20);
    const struct {
        const std::optional<QString> *text;
        const char *name;
        int below;
        int sides;
    } contacts[] = {{&info.email, "about-email", 20, 0},
                    {&info.phone, "about-phone", 20, 0},
                    {&info.address, "about-address", 20, 50},
                    {&info.desc, "about-copyright", 10, 0}};
    for (const auto &contact : contacts) {
        if (!present(*contact.text))
            continue;
        QLabel *label = line(**contact.text, 14, token(ThemeColor::secondaryText), QString::fromLatin1(contact.name), _content);
        label->setContentsMargins(contact.sides, 0, contact.sides, 0);
        _contentLayout->addWidget(label);
        _contentLayout->addSpacing(contact.below);
    }
    if (_showPoweredByWidget(entity)) {
        auto *row = new QWidget(_content);
        row->setObjectName(QStringLiteral("about-powered-by"));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 10, 0, 0);
        rowLayout->addStretch(1);
        rowLayout->addWidget(line(translate(QStringLiteral("powered_by_name")) + QStringLiteral("  "), 12,
                                  token(ThemeColor::secondaryText), "about-powered-by-name", row),
                             0, Qt::AlignBottom);
        rowLayout->addStretch(1);
        _contentLayout->addWidget(row);
    }
    _contentLayout->addSpacing(15);
    _contentLayout->addStretch(1);
    _loading->setVisible(!_viewModel->replied.value());
    _loading->move((width() - _loading->width()) / 2, (height - kFooterHeight - _loading->height()) / 2);
    _loading->raise();
    update();
}

void SettingsAboutWidget::onOutsideTap()
{
    if (_highlight)
        return;
    _highlight = true;
    update();
    QPointer<SettingsAboutWidget> self(this);
    QTimer::singleShot(kHighlightMs, this, [self] {
        if (!self)
            return;
        self->_highlight = false;
        self->update();
    });
}

void SettingsAboutWidget::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(token(ThemeColor::scaffoldBg));
    p.setPen(QPen(_highlight ? token(ThemeColor::brandPrimary) : token(ThemeColor::borderDefault), _highlight ? 2 : 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

OverlayDialog *SettingsAboutWidget::open(QWidget *window)
{
    OverlayHost *host = window ? OverlayHost::of(window) : OverlayHost::current();
    if (!host)
        return nullptr;
    auto *about = new SettingsAboutWidget;
    OverlayDialog *dialog = host->openDialog(about, false);
    connect(about, &SettingsAboutWidget::closeRequested, dialog, [dialog] { dialog->done(0); });
    // The dialog keeps outside taps; they flash the card instead of closing it.
    class OutsideTaps final : public QObject
    {
    public:
        OutsideTaps(SettingsAboutWidget *card, QObject *parent) : QObject(parent), _card(card) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::MouseButtonPress && _card) {
                const auto *mouse = static_cast<QMouseEvent *>(event);
                if (!_card->rect().contains(_card->mapFromGlobal(mouse->globalPosition().toPoint())))
                    _card->onOutsideTap();
            }
            return false;
        }

    private:
        QPointer<SettingsAboutWidget> _card;
    };
    dialog->installEventFilter(new OutsideTaps(about, dialog));
    return dialog;
}
