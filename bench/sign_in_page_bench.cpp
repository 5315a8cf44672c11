#include <benchmark/benchmark.h>

#include "business/sign/pages/sign_in_page_desktop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <vector>
#include "gui_app.h"

namespace {

using bench_gui::ensureGuiApplication;

// One key typed and the window painted at once: a letter, then Backspace, so the text stays
// the same size over the run.
void typeAndPaint(QWidget *field, QWidget *window, bool letter)
{
    QKeyEvent press(QEvent::KeyPress, letter ? Qt::Key_A : Qt::Key_Backspace, Qt::NoModifier,
                    letter ? QStringLiteral("a") : QString());
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, letter ? Qt::Key_A : Qt::Key_Backspace, Qt::NoModifier,
                      letter ? QStringLiteral("a") : QString());
    QApplication::sendEvent(field, &release);
    window->repaint();
}

// Times each keystroke-and-paint and reports the median and the 99th percentile beside the
// mean that the library prints, since a slow keystroke now and then is what a user notices.
template <class Step>
void timeEachKeystroke(benchmark::State &state, Step step)
{
    std::vector<double> ms;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        step();
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        ms.push_back(elapsed);
        state.SetIterationTime(elapsed / 1e3);
    }
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// Keystroke to paint in the sign-in form's login-name field: formatting, the form record, the
// suggestion list and the button rule, then a synchronous paint of the whole page.
void BM_SignInFormKeystrokeToPaint(benchmark::State &state)
{
    if (!ensureGuiApplication()) {
        state.SkipWithError("a non-GUI application exists already");
        return;
    }
    SignInPageDesktop page;
    page.resize(1280, 800);
    page.show();
    QApplication::processEvents();
    page.nameField()->setFocus();
    bool letter = true;
    timeEachKeystroke(state, [&] {
        typeAndPaint(page.nameField(), &page, letter);
        letter = !letter;
    });
}
BENCHMARK(BM_SignInFormKeystrokeToPaint)->Unit(benchmark::kMillisecond)->UseManualTime();

// Baseline: the same keystroke and paint on a plain line edit in a window of the same size.
void BM_PlainLineEditKeystrokeToPaint(benchmark::State &state)
{
    if (!ensureGuiApplication()) {
        state.SkipWithError("a non-GUI application exists already");
        return;
    }
    QWidget window;
    window.resize(1280, 800);
    auto *edit = new QLineEdit(&window);
    edit->setGeometry(420, 300, 435, 48);
    window.show();
    QApplication::processEvents();
    edit->setFocus();
    bool letter = true;
    timeEachKeystroke(state, [&] {
        typeAndPaint(edit, &window, letter);
        letter = !letter;
    });
}
BENCHMARK(BM_PlainLineEditKeystrokeToPaint)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
