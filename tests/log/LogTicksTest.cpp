#include <QtTest>
#include <thread>

#include "log/OxilumeView.h"

namespace
{
// Records every timer id the view's timer handling sees.
class CRecordingView : public COxilumeView
{
public:
    QList<int> m_ids;

protected:
    void OnTimer(int nIdEvent) override
    {
        m_ids << nIdEvent;
        COxilumeView::OnTimer(nIdEvent);
    }
};
// Counts what reaches the view: queued calls, and the timer events of the
// tick timer once its id is known.
class CEventCounter : public QObject
{
public:
    int m_nMetaCalls = 0;
    int m_nTimerId = 0;
    int m_nTimerEvents = 0;

protected:
    bool eventFilter(QObject*, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::MetaCall)
            ++m_nMetaCalls;
        else if (pEvent->type() == QEvent::Timer)
        {
            ++m_nTimerEvents;
            if (m_nTimerId == 0)
                m_nTimerId = static_cast<QTimerEvent*>(pEvent)->timerId();
        }
        return false;
    }
};
}  // namespace

class CLogTicksTest : public QObject
{
    Q_OBJECT

private slots:
    void OnlyTimer2000Counts_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("counts");
        QTest::newRow("2000") << 2000 << true;
        QTest::newRow("1999") << 1999 << false;
        QTest::newRow("2001") << 2001 << false;
        QTest::newRow("0") << 0 << false;
    }

    void OnlyTimer2000Counts()
    {
        QFETCH(int, id);
        QFETCH(bool, counts);
        CRecordingView view;
        view.SetTimer(id, 20);
        QTRY_VERIFY_WITH_TIMEOUT(view.m_ids.size() >= 3, 20000);
        view.KillTimer(id);
        QVERIFY(!view.IsTimerRunning(id));
        // Every tick reached the handling, whatever its id.
        QVERIFY(std::all_of(view.m_ids.begin(), view.m_ids.end(), [id](int n) { return n == id; }));
        QCOMPARE(view.m_nTicks.load(), counts ? int(view.m_ids.size()) : 0);
    }

    // A timer message the view did not start (another object's id) passes on
    // to the widget's handling without counting.
    void ForeignTimerEventDoesNotCount()
    {
        CRecordingView view;
        QTimerEvent event(2000);
        QCoreApplication::sendEvent(&view, &event);
        QCOMPARE(view.m_nTicks.load(), 0);
        QVERIFY(view.m_ids.isEmpty());
    }

    void StartAndStopFromAnotherThread()
    {
        COxilumeView view;
        std::thread([&view] { view.StartTickTimer(); }).join();
        QTRY_VERIFY_WITH_TIMEOUT(view.m_nTicks.load() >= 3, 20000);
        QVERIFY(view.IsTimerRunning(COxilumeView::kTickTimerId));

        // The worker resets the counter with a plain store; restarting while
        // running keeps one timer.
        std::thread([&view] {
            view.m_nTicks.store(0);
            view.StartTickTimer();
        }).join();
        QTRY_VERIFY_WITH_TIMEOUT(view.m_nTicks.load() >= 2, 20000);

        CEventCounter counter;
        view.installEventFilter(&counter);
        std::thread([&view] { view.StopTickTimer(); }).join();
        QTRY_VERIFY_WITH_TIMEOUT(!view.IsTimerRunning(COxilumeView::kTickTimerId), 20000);
        const int nTicks = view.m_nTicks.load();
        QTest::qWait(350);
        QCOMPARE(view.m_nTicks.load(), nTicks);
        // The clock itself ended: at most the firing that took the stop up.
        QVERIFY(counter.m_nTimerEvents <= 1);
    }

    // Without a period no clock drives the timer: each Tick() is one tick of
    // timer 2000 while it runs, whichever thread started or stopped it, and
    // a period given again makes the running timer fire by itself.
    void HandTicksCountOnlyWhileRunning()
    {
        CRecordingView view;
        view.StartTickTimer();
        view.SetTickMillis(0);
        QVERIFY(view.IsTickTimerRunning());
        QVERIFY(!view.IsTimerRunning(COxilumeView::kTickTimerId));
        view.m_nTicks.store(0);
        view.m_ids.clear();
        view.Tick();
        view.Tick();
        QCOMPARE(view.m_nTicks.load(), 2);
        QCOMPARE(view.m_ids, QList<int>({2000, 2000}));

        // A wish from the worker holds for the next tick at once: a test
        // that sees the worker's next line gives ticks without waiting for
        // this thread to take the wish up.
        std::thread([&view] { view.StopTickTimer(); }).join();
        QVERIFY(!view.IsTickTimerRunning());
        view.Tick();
        QCOMPARE(view.m_nTicks.load(), 2);
        std::thread([&view] { view.StartTickTimer(); }).join();
        QVERIFY(view.IsTickTimerRunning());
        view.Tick();
        QCOMPARE(view.m_nTicks.load(), 3);
        QCoreApplication::processEvents();
        QVERIFY(view.IsTickTimerRunning());
        QVERIFY(!view.IsTimerRunning(COxilumeView::kTickTimerId));

        view.SetTickMillis(COxilumeView::kTickMillis);
        QVERIFY(view.IsTimerRunning(COxilumeView::kTickTimerId));
        QTRY_VERIFY_WITH_TIMEOUT(view.m_nTicks.load() >= 4, 20000);
        view.StopTickTimer();
        view.SetTickMillis(0);
        view.Tick();
        QVERIFY(!view.IsTimerRunning(COxilumeView::kTickTimerId));
    }

    // A download restarts the running timer at every byte from the worker:
    // that must not cost the UI thread a queued call each time.
    // It stops the timer first, then re-arms it: the same holds.
    void RestartsFromAnotherThreadQueueNothing_data()
    {
        QTest::addColumn<bool>("stopFirst");
        QTest::newRow("restart") << false;
        QTest::newRow("stop, then start") << true;
    }

    void RestartsFromAnotherThreadQueueNothing()
    {
        QFETCH(bool, stopFirst);
        COxilumeView view;
        std::thread([&view] { view.StartTickTimer(); }).join();
        QTRY_VERIFY_WITH_TIMEOUT(view.IsTimerRunning(COxilumeView::kTickTimerId), 20000);
        CEventCounter counter;
        view.installEventFilter(&counter);
        std::thread([&view, stopFirst] {
            for (int i = 0; i < 1000; ++i)
            {
                if (stopFirst)
                    view.StopTickTimer();
                view.m_nTicks.store(0);
                view.StartTickTimer();
            }
        }).join();
        QCoreApplication::processEvents();
        QCOMPARE(counter.m_nMetaCalls, 0);
        QTRY_VERIFY_WITH_TIMEOUT(view.m_nTicks.load() >= 2, 20000);
        QVERIFY(view.IsTimerRunning(COxilumeView::kTickTimerId));
    }

    // The timer firing within a period of such a restart does not count: the
    // new period has not run out yet.
    void TickWithinARestartedPeriodDoesNotCount()
    {
        COxilumeView view;
        CEventCounter counter;
        view.installEventFilter(&counter);
        std::thread([&view] { view.StartTickTimer(); }).join();
        QTRY_VERIFY_WITH_TIMEOUT(counter.m_nTimerId != 0, 20000);
        std::thread([&view] { view.StartTickTimer(); }).join();
        QElapsedTimer clock;
        clock.start();
        const int nBefore = view.m_nTicks.load();
        QTimerEvent event(counter.m_nTimerId);
        QCoreApplication::sendEvent(&view, &event);
        // Only a thread held off for a whole period may see it count.
        QVERIFY(view.m_nTicks.load() == nBefore || clock.elapsed() >= COxilumeView::kTickMillis);
        QTRY_VERIFY_WITH_TIMEOUT(view.m_nTicks.load() > nBefore, 20000);
    }

    // Wishes from another thread that the UI thread has not taken up yet:
    // the last one wins.
    void LastWishFromAnotherThreadWins_data()
    {
        QTest::addColumn<bool>("runningFirst");
        QTest::addColumn<QString>("wishes");
        QTest::addColumn<bool>("running");
        QTest::newRow("stop then start") << true << "-+" << true;
        QTest::newRow("start then stop") << true << "+-" << false;
        QTest::newRow("stopped: start, stop, start") << false << "+-+" << true;
        QTest::newRow("stopped: start, start, stop") << false << "++-" << false;
        QTest::newRow("stop") << true << "-" << false;
        QTest::newRow("stop, start, stop, start") << true << "-+-+" << true;
    }

    void LastWishFromAnotherThreadWins()
    {
        QFETCH(bool, runningFirst);
        QFETCH(QString, wishes);
        QFETCH(bool, running);
        COxilumeView view;
        if (runningFirst)
        {
            std::thread([&view] { view.StartTickTimer(); }).join();
            QTRY_VERIFY_WITH_TIMEOUT(view.IsTimerRunning(COxilumeView::kTickTimerId), 20000);
        }
        std::thread([&view, wishes] {
            for (QChar ch : wishes)
                ch == QLatin1Char('+') ? view.StartTickTimer() : view.StopTickTimer();
        }).join();
        QCoreApplication::processEvents();
        QCOMPARE(view.IsTimerRunning(COxilumeView::kTickTimerId), running);
        // And the ticks follow it.
        view.m_nTicks.store(0);
        if (running)
        {
            QTRY_VERIFY_WITH_TIMEOUT(view.m_nTicks.load() >= 1, 20000);
        }
        else
        {
            QTest::qWait(3 * COxilumeView::kTickMillis);
            QCOMPARE(view.m_nTicks.load(), 0);
        }
    }

    void StartAndStopOnTheUiThread()
    {
        COxilumeView view;
        view.StartTickTimer();
        QVERIFY(view.IsTimerRunning(COxilumeView::kTickTimerId));
        QTRY_VERIFY_WITH_TIMEOUT(view.m_nTicks.load() >= 1, 20000);
        view.StopTickTimer();
        QVERIFY(!view.IsTimerRunning(COxilumeView::kTickTimerId));
    }
};

QTEST_MAIN(CLogTicksTest)
#include "LogTicksTest.moc"
