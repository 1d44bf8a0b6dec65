#pragma once
// Draws one session as a chart with a plain QPainter: SpO2 and pulse over
// clock time, the 90 % line and the desaturations shaded. Used by the PDF.

#include <QRectF>

#include "night/NightMetrics.h"
#include "night/NightTypes.h"

class QPainter;

class CNightPlot
{
public:
    static void Draw(QPainter& painter, const QRectF& rect, const CNightSession& session,
                     const CNightMetrics& metrics);
};
