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

    explicit SettingsAboutWidget(QWidget *parent = nullptr);
    ~SettingsAboutWidget() override;

    // Opens the card over window's overlay host; nullptr without one.
    static OverlayDialog *open(QWidget *window);
    // 35 for each absent or empty contact line (e-mail, phone, address, copyright).
    static int _subtractedHeight(const std::optional<AboutInfoEntity> &info);
    static bool _showPoweredByWidget(const AboutEntity &entity);

    QString viewModelTag() const { return _tag; }
    AboutViewModel *viewModel() const { return _viewModel; }
    bool highlighted() const { return _highlight; }
    // A tap outside the card: flash the border unless a flash is running.
    void onOutsideTap();

signals:
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    QString _tag;
    QPointer<AboutViewModel> _viewModel;
    QWidget *_content = nullptr;
    QVBoxLayout *_contentLayout = nullptr;
    QLabel *_loading = nullptr;
    bool _highlight = false;
};
