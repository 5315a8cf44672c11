#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class OverlayDialog;

// The floating help panel about driving the terminal with AI agents through the separate MCP
// server: introduction, example requests, download and guide links, a sample configuration and
// install hints, and the server's latest release. Can be dragged by its title row. Shown in an
// overlay dialog whose outside tap closes it. UI thread.
class ConnectAiAgentPanel final : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 480;
    static constexpr int kMaxHeight = 560;

    explicit ConnectAiAgentPanel(QWidget *parent = nullptr);

    // Opens the panel over window's overlay host; nullptr without one.
    static OverlayDialog *open(QWidget *window);
    static QSize panelSize(const QSize &window);
    static int panelTop(int windowHeight, int panelHeight);
    // The sample configuration as shown (two-space indentation, "net" on one line).
    static QString sampleConfig();

    QLabel *versionLabel() const { return _version; }
    // The hovered link's translation key, empty for none.
    QString hoveredLink() const { return _hovered; }

signals:
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showVersion();
    QWidget *codeBlock(const QString &title, const QString &code);
    QPushButton *link(const QString &labelKey, const QString &address);

    QLabel *_version;
    QWidget *_titleRow;
    QString _hovered;
    QPoint _dragFrom;
    bool _dragging = false;
};
