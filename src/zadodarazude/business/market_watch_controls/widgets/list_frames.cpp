/*
 * Gathers the repaints asked for between two frames, each widget once, and carries them out
 * together before emitting framed; the frame clock and frame() both end in takeFrame.
 */
#include "business/market_watch_controls/widgets/list_frames.h"

#include <algorithm>

ListFrames::ListFrames(QObject *parent) : QObject(parent) {}

ListFrames::~ListFrames() = default;

void ListFrames::request()
{
    _frame.request();
}

void ListFrames::update(QWidget *widget)
{
    if (!widget)
        return;
    if (std::find(_updates.begin(), _updates.end(), widget) == _updates.end())
        _updates.emplace_back(widget);
    request();
}

void ListFrames::frame()
{
    if (!_frame.requested())
        return;
    // Cancelled before takeFrame, so a request made by a framed listener survives for the next
    // frame.
    _frame.cancel();
    takeFrame();
}

void ListFrames::takeFrame()
{
    ++_frames;
    // Repaints asked for from the listeners below wait for the next frame.
    _painting.swap(_updates);
    for (const QPointer<QWidget> &widget : _painting)
        if (widget)
            widget->update();
    _painting.clear();
    emit framed();
}
