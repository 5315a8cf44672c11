#pragma once

#include <Qt>

class QVariantAnimation;
class QWidget;

// The loading mask's own entrance while the interface runs right to left: the indicator shown
// mirrored, sliding in from one indicator height above its place (top-centre alignment) or
// below it (bottom-centre), with no slide for other alignments, its opacity following the
// controller's value. Holds no state; the mask asks for a fresh layer each time it shows.
// UI thread.
class LoadingAnimation final
{
public:
    // How far (in pixels, downwards positive) the indicator stands from its place at
    // controller value t in [0, 1].
    static double slideOffset(double t, double indicatorHeight, Qt::Alignment alignment);

    // A layer meant to fill the mask, showing indicator (taken over) at alignment and moved by
    // controller (values 0 to 1). It takes no pointer input: the mask under it does.
    QWidget *build(QWidget *indicator, QVariantAnimation *controller, Qt::Alignment alignment,
                   QWidget *parent) const;
};
