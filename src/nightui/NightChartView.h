#pragma once
// The chart's view: zoom and pan along the time axis with wheel, drag and
// keys, and the pointer's time for the read-out.

#include <QtCharts/QChartView>

class CNightChartView : public QChartView
{
    Q_OBJECT

public:
    explicit CNightChartView(QChart* pChart, QWidget* pParent = nullptr);

    // Zooms the time axis by dFactor (< 1 zooms in) around the scene x.
    void ZoomAround(double dFactor, double dSceneX);
    void Pan(double dPixels);

signals:
    // The pointer's position as a value of the time axis, or NaN when it left.
    void PointerMoved(double dValue);
    void ResetZoom();

protected:
    void wheelEvent(QWheelEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void leaveEvent(QEvent* pEvent) override;

private:
    bool m_bDragging = false;
    double m_dDragX = 0;
};
