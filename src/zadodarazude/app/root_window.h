#pragma once

#include "ui/frameless_window.h"

class Navigator;
class QLabel;

// The terminal's one top-level window: frameless, with a drag strip on top and the root
// navigator below it, where pages (sign-in, main) are pushed and popped. Lives on the UI thread
// for the whole process.
class RootWindow final : public FramelessWindow
{
    Q_OBJECT
public:
    explicit RootWindow(QWidget *parent = nullptr);
    // The edition's window title in the interface language.
    static QString defaultTitle();
    Navigator *pages() const { return _pages; }
    QWidget *titleBar() const { return _titleBar; }

    // The title bar's maximised flag, which chooses its maximise or restore button.
    bool isFullScreenFlag() const;
    void setFullScreenFlag(bool fullScreen);

private:
    QWidget *_titleBar;
    QLabel *_titleLabel;
    Navigator *_pages;
};
