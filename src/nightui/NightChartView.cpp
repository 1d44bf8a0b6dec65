/*
 * Turns wheel, drag and key input into zoom and scroll along the time axis, and reports the time
 * under the pointer. Wheel and plus/minus go through ZoomAround, drag and arrow keys through Pan.
 * Moves emit PointerMoved with the axis value, or NaN outside the plot or on leaving. Home and 0
 * only emit ResetZoom for the owner to handle.
 */
#include "NightChartView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>
#include <limits>

CNightChartView::CNightChartView(QChart* pChart, QWidget* pParent) : QChartView(pChart, pParent)
{
    setRenderHint(QPainter::Antialiasing, false);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setRubberBand(QChartView::NoRubberBand);
}

void CNightChartView::ZoomAround(double dFactor, double dSceneX)
{
    const QRectF area = chart()->plotArea();
    if (area.width() <= 0)
        return;
    // Keep the time under dSceneX where it is.
    const double dLeft = dSceneX - (dSceneX - area.left()) * dFactor;
    chart()->zoomIn(QRectF(dLeft, area.top(), area.width() * dFactor, area.height()));
}

void CNightChartView::Pan(double dPixels)
{
    chart()->scroll(dPixels, 0);
}

void CNightChartView::wheelEvent(QWheelEvent* pEvent)
{
    // A usual wheel notch is 120, so each notch scales the visible span by 0.8, or by 1.25 when
    // turned back.
    const double dSteps = pEvent->angleDelta().y() / 120.0;
    if (dSteps != 0)
        ZoomAround(std::pow(0.8, dSteps), mapToScene(pEvent->position().toPoint()).x());
    pEvent->accept();
}

void CNightChartView::mousePressEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() == Qt::LeftButton)
    {
        m_bDragging = true;
        m_dDragX = pEvent->position().x();
        setCursor(Qt::ClosedHandCursor);
    }
    pEvent->accept();
}

void CNightChartView::mouseMoveEvent(QMouseEvent* pEvent)
{
    if (m_bDragging)
    {
        // Moving right gives a negative amount, so the data follows the pointer; resetting
        // m_dDragX makes each move pan only by its own step.
        Pan(m_dDragX - pEvent->position().x());
        m_dDragX = pEvent->position().x();
    }
    const QPointF scene = mapToScene(pEvent->position().toPoint());
    if (chart()->plotArea().contains(scene))
        emit PointerMoved(chart()->mapToValue(scene).x());
    else
        emit PointerMoved(std::numeric_limits<double>::quiet_NaN());
    pEvent->accept();
}

void CNightChartView::mouseReleaseEvent(QMouseEvent* pEvent)
{
    m_bDragging = false;
    unsetCursor();
    pEvent->accept();
}

void CNightChartView::keyPressEvent(QKeyEvent* pEvent)
{
    const QRectF area = chart()->plotArea();
    switch (pEvent->key())
    {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        ZoomAround(0.5, area.center().x());
        break;
    case Qt::Key_Minus:
        ZoomAround(2.0, area.center().x());
        break;
    case Qt::Key_Left:
        Pan(-area.width() / 4);
        break;
    case Qt::Key_Right:
        Pan(area.width() / 4);
        break;
    case Qt::Key_Home:
    case Qt::Key_0:
        emit ResetZoom();
        break;
    default:
        QChartView::keyPressEvent(pEvent);
        return;
    }
    pEvent->accept();
}

void CNightChartView::leaveEvent(QEvent* pEvent)
{
    emit PointerMoved(std::numeric_limits<double>::quiet_NaN());
    QChartView::leaveEvent(pEvent);
}
