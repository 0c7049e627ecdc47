// Opens the main dialog on a simulated accessory that comes and goes at random, clicks Update
// whenever it is enabled, and closes the dialog at a random moment, many times over. Every close
// must end within what the monitor may still be doing when it is told to stop: a sleep cut
// short, then at most one search and identification, each of whose reads waits at most the reply
// limit. Run under ThreadSanitizer (the tsan preset), it must also end without a report.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "qt/UpdateFirmwareDlg.h"
#include "sim/SimulatedBackend.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

constexpr int REPLY_LIMIT_MS = 30;
constexpr auto SEARCH_INTERVAL = 15ms;
constexpr auto PROBE_INTERVAL = 4ms;
// One identification: two reads, each bounded by the reply limit. The rest is room for a slow,
// sanitized machine; a close that takes longer is stuck, not slow.
constexpr qint64 CLOSE_BOUND_MS = 2 * REPLY_LIMIT_MS + 1000;

int FromEnvironment(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::atoi(value) : fallback;
}

// Pulls and plugs the accessory back at random moments from a thread of its own, as a hand on
// the cable would; some of the time the accessory that comes back never answers.
class Cable {
  public:
    Cable(sim::SimulatedBackend& backend, int accessory, unsigned seed)
        : m_Backend(backend), m_Accessory(accessory), m_Random(seed) {
        m_Thread = std::thread([this] { Run(); });
    }
    ~Cable() {
        m_Stop = true;
        m_Thread.join();
    }
    Cable(const Cable&) = delete;
    Cable& operator=(const Cable&) = delete;

    std::atomic<int> changes{0};

  private:
    void Run() {
        while (!m_Stop) {
            // Plugged long enough for an update to finish at times, out for a moment.
            const bool plugged = m_Backend.IsPlugged(m_Accessory);
            std::this_thread::sleep_for(
                std::chrono::milliseconds(plugged ? 20 + m_Random() % 300 : 1 + m_Random() % 60));
            if (plugged) {
                m_Backend.Unplug(m_Accessory);
            } else {
                // A fresh accessory with old firmware, so that clicks keep updating it.
                m_Backend.WithAccessory(m_Accessory,
                                        [](sim::SimulatedAccessory& a) { a.version = 0x0095; });
                m_Backend.SetFaults(m_Accessory, sim::Faults{.silent = m_Random() % 4 == 0});
                m_Backend.Plug(m_Accessory);
            }
            ++changes;
        }
    }

    sim::SimulatedBackend& m_Backend;
    const int m_Accessory;
    std::mt19937 m_Random;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};

// The offscreen platform warns about every dialog shown; keep the log to what matters.
QtMessageHandler g_PreviousHandler = nullptr;
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("propagateSizeHints"))) return;
    g_PreviousHandler(type, context, message);
}

class CloseStressTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { g_PreviousHandler = qInstallMessageHandler(QuietHandler); }

    void everyCloseAtARandomMomentEndsWithinTheMonitorsBound() {
        const int iterations = FromEnvironment("TARNWICK_CLOSE_STRESS_ITERATIONS", 60);
        const unsigned seed =
            static_cast<unsigned>(FromEnvironment("TARNWICK_CLOSE_STRESS_SEED", 4711));
        std::mt19937 random(seed);

        sim::SimulatedBackend backend;
        const int accessory = backend.Add(sim::SimulatedAccessory(0x0095));
        backend.SetPacing(accessory, {.perReport = 20us, .perErase = 200us});
        Cable cable(backend, accessory, seed + 1);

        DialogTiming timing;
        timing.monitor = {.searchInterval = SEARCH_INTERVAL, .probeInterval = PROBE_INTERVAL};
        timing.busyPause = 2ms;
        timing.replyTimeoutMs = REPLY_LIMIT_MS;

        int messages = 0, successes = 0, clicks = 0, closesDuringUpdates = 0;
        qint64 longestClose = 0;
        for (int iteration = 0; iteration < iterations; ++iteration) {
            auto dialog = std::make_unique<CUpdateFirmwareDlg>(backend, nullptr, timing);
            dialog->show();
            auto* update =
                dialog->findChild<QPushButton*>(QString::number(CUpdateFirmwareDlg::IDC_UPDATE));
            QVERIFY(update != nullptr);

            QEventLoop loop;
            bool inUpdate = false;
            // Messages are answered at once, as a user would who clicks OK.
            QTimer answer;
            answer.setInterval(2);
            connect(&answer, &QTimer::timeout, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box == nullptr || !box->isVisible()) return;
                ++messages;
                if (box->windowTitle() == QLatin1String("OK")) ++successes;
                box->accept();
            });
            answer.start();
            // Update is clicked whenever it can be.
            QTimer click;
            click.setInterval(static_cast<int>(3 + random() % 20));
            connect(&click, &QTimer::timeout, [&] {
                if (inUpdate || !update->isEnabled() || QApplication::activeModalWidget()) return;
                ++clicks;
                inUpdate = true;
                update->click();
                inUpdate = false;
            });
            click.start();

            // The close comes at a random moment, the way the user would close: by the close box,
            // Esc, or reject; never past a message box, which keeps the dialog from input.
            QElapsedTimer clock;
            qint64 closeTook = -1;
            const int way = static_cast<int>(random() % 3);
            std::function<void()> closeNow = [&] {
                if (QApplication::activeModalWidget() != nullptr) {
                    QTimer::singleShot(1, closeNow);
                    return;
                }
                if (inUpdate) ++closesDuringUpdates;
                click.stop();
                clock.start();
                switch (way) {
                    case 0:
                        dialog->close();
                        break;
                    case 1:
                        QTest::keyClick(dialog.get(), Qt::Key_Escape);
                        break;
                    default:
                        dialog->reject();
                        break;
                }
                closeTook = clock.elapsed();
                loop.quit();
            };
            QTimer::singleShot(static_cast<int>(random() % 400), closeNow);
            loop.exec();
            answer.stop();

            const QByteArray where = QByteArray("iteration ") + QByteArray::number(iteration) +
                                     " way " + QByteArray::number(way);
            QVERIFY2(closeTook >= 0, where.constData());
            QVERIFY2(!dialog->isVisible(), where.constData());
            QVERIFY2(!dialog->Monitor().IsRunning(), where.constData());
            QVERIFY2(closeTook <= CLOSE_BOUND_MS,
                     (where + " took " + QByteArray::number(closeTook) + " ms").constData());
            longestClose = std::max(longestClose, closeTook);
            dialog.reset();
            QVERIFY2(QGuiApplication::overrideCursor() == nullptr, where.constData());
        }
        std::printf(
            "close stress: %d closes (seed %u), longest %lld ms (bound %lld ms); %d clicks, %d "
            "messages, %d successful updates, %d cable changes, %d closes inside a click\n",
            iterations, seed, static_cast<long long>(longestClose),
            static_cast<long long>(CLOSE_BOUND_MS), clicks, messages, successes,
            cable.changes.load(), closesDuringUpdates);
        QVERIFY(clicks > 0);
    }
};

}  // namespace
}  // namespace tarnwick

QTEST_MAIN(tarnwick::CloseStressTest)
#include "CloseStressTest.moc"
