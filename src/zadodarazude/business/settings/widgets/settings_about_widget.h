#pragma once

#include "business/settings/about_entities.h"

#include <QFrame>
#include <QPointer>

#include <memory>

class AboutViewModel;
class OverlayDialog;
class QLabel;
class QVBoxLayout;

// The floating About card: the broker's logo, website, version, company, contact lines and an
// optional powered-by line from the back office's about information. Shows the cached data at
// once and the fresh reply when it comes; each opening has its own view model and request,
// closed with the card. A tap outside flashes the border and leaves it open. UI thread.
class SettingsAboutWidget final : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kWidth = 432;
    static constexpr int kFullHeight = 568;
    static constexpr int kFooterHeight = 72;
    static constexpr int kHighlightMs = 50;
    static constexpr char kLogoPlaceholder[] = "assets/images/app_images/about_bg.png";

    explicit SettingsAboutWidget(QWidget *parent = nullptr);
    ~SettingsAboutWidget() override;

    // Opens the card over window's overlay host (what the title bar's "menu_about" entry calls):
    // a transparent layer the card is dragged about; nullptr without a host.
    static OverlayDialog *open(QWidget *window);
    // 35 for each absent or empty contact line (e-mail, phone, address, copyright).
    static int _subtractedHeight(const std::optional<AboutInfoEntity> &info);
    static bool _showPoweredByWidget(const AboutEntity &entity);

    QString viewModelTag() const { return _tag; }
    AboutViewModel *viewModel() const { return _viewModel; }
    bool highlighted() const { return _highlight; }
    // A tap outside the card: flash the border unless a flash is running.
    void onOutsideTap();

    // A logical size at the interface scale the card was built with.
    int px(double logical) const;

signals:
    void closeRequested();
    void cardResized(QSize size);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    QSize cardSize(const AboutEntity &entity) const;
    QWidget *logoWidget(const AboutEntity &entity);
    QWidget *_poweredByWidget(const AboutEntity &entity);

    QString _tag;
    QPointer<AboutViewModel> _viewModel;
    QWidget *_content = nullptr;
    QVBoxLayout *_contentLayout = nullptr;
    QLabel *_loading = nullptr;
    bool _highlight = false;
    double _scale = 1.0;
};
