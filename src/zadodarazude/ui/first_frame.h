#pragma once

#include <functional>

class QWidget;

// Runs callback once, right after widget's first paint has finished (the end of the first
// frame). Nothing runs when widget is destroyed before it was painted. UI thread.
void afterFirstFrame(QWidget *widget, std::function<void()> callback);
