#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Takes the place of the desktop's browser for web addresses while it lives: what the
// terminal opens through QDesktopServices lands in opened. refuse() makes every later open
// fail, as on a desktop without a browser. UI thread.
class UrlCatcher final : public QObject
{
    Q_OBJECT
public:
    UrlCatcher();
    ~UrlCatcher() override;

    void refuse();

    QList<QUrl> opened;

public slots:
    void open(const QUrl &url);
};
