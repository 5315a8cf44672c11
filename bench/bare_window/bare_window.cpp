#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

// Draws like any widget and tells its first frame once.
class Window final : public QWidget
{
protected:
    void paintEvent(QPaintEvent *event) override
    {
        QWidget::paintEvent(event);
        if (_told)
            return;
        _told = true;
        // As the terminal tells it: once the paint has finished.
        QTimer::singleShot(0, qApp, [] {
            std::fputs("first frame\n", stdout);
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    }

private:
    bool _told = false;
};

} // namespace

// The floor of a whole-process start: a plain Qt Widgets program linked only to Qt, showing one
// empty window of the terminal's size, that prints "first frame" once it is painted and ends.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Window window;
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
