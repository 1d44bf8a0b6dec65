#pragma once
// The night chart: SpO2 and pulse of one session over clock time, the 90 %
// line and the 3 % desaturations shaded, with a session picker and a read-out
// of the values under the pointer. The series get at most two points per
// pixel column of the visible range, whatever the length of the night.

#include <QWidget>
#include <vector>

#include "night/NightMetrics.h"
#include "night/NightTypes.h"

class CNightChartView;
class QAreaSeries;
class QChart;
class QComboBox;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QValueAxis;

class CNightChart : public QWidget
{
    Q_OBJECT

public:
    explicit CNightChart(QWidget* pParent = nullptr);

    // New readings: the newest session is shown, unless the user picked an
    // older one, which stays picked while it exists; a zoomed view keeps its
    // range.
    void SetSessions(const std::vector<CNightSession>& vecSessions);
    const std::vector<CNightSession>& Sessions() const { return m_vecSessions; }
    int CurrentSession() const { return m_nSession; }
    void SelectSession(int nIndex);

    CNightChartView* ChartView() const { return m_pView; }
    QComboBox* Picker() const { return m_pPicker; }
    QLabel* ReadOut() const { return m_pReadOut; }
    // The curves are drawn in segments, one per stretch without a missing
    // second; the first segment of each is these, the rest follow.
    QLineSeries* Spo2Series() const { return m_pSpo2; }
    QLineSeries* PulseSeries() const { return m_pPulse; }
    std::vector<QLineSeries*> Spo2Segments() const;
    QAreaSeries* EventArea() const { return m_pEvents; }
    QDateTimeAxis* TimeAxis() const { return m_pAxisTime; }
    const CNightMetrics& Metrics() const { return m_metrics; }

    // The read-out for a value of the time axis.
    void ShowValuesAt(double dAxisValue);
    void ResetZoom();

private:
    void ShowSession(bool bKeepRange);
    void Decimate();
    void Fill(std::vector<QLineSeries*>& vecSegments, const std::vector<int>& vecSeries,
              const std::vector<std::int64_t>& vecMissing, double dFrom, double dTo, int nColumns);
    double AxisValue(double dSeconds) const;  // seconds from the session's start
    double Seconds(double dAxisValue) const;

    std::vector<CNightSession> m_vecSessions;
    int m_nSession = -1;
    CNightMetrics m_metrics;
    std::vector<int> m_vecSpo2, m_vecPulse;
    // Missing seconds before each index, to find the gaps between columns.
    std::vector<std::int64_t> m_vecSpo2Missing, m_vecPulseMissing;
    std::vector<QLineSeries*> m_vecSpo2Segments, m_vecPulseSegments;
    double m_dStartMs = 0;  // axis value of the session's first second
    bool m_bDecimating = false;
    bool m_bFollowNewest = true;

    QComboBox* m_pPicker = nullptr;
    QLabel* m_pSummary = nullptr;
    QLabel* m_pReadOut = nullptr;
    QChart* m_pChart = nullptr;
    CNightChartView* m_pView = nullptr;
    QLineSeries* m_pSpo2 = nullptr;
    QLineSeries* m_pPulse = nullptr;
    QLineSeries* m_pNinety = nullptr;
    QLineSeries* m_pEventTop = nullptr;
    QAreaSeries* m_pEvents = nullptr;
    QDateTimeAxis* m_pAxisTime = nullptr;
    QValueAxis* m_pAxisSpo2 = nullptr;
    QValueAxis* m_pAxisPulse = nullptr;
};
