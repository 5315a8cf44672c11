#pragma once

#include <QWidget>

class QStackedWidget;

// The terminal's one top-level window; pages (sign-in, main) are swapped inside it.
// Lives on the UI thread for the whole process.
class RootWindow final : public QWidget
{
    Q_OBJECT
public:
    explicit RootWindow(QWidget *parent = nullptr);
    // The edition's window title in the interface language.
    static QString defaultTitle();
    QStackedWidget *pages() const { return _pages; }

private:
    QStackedWidget *_pages;
};
