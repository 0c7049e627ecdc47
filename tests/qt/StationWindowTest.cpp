// The station window offscreen over simulated accessories: its rows, the counters as a screen
// reader reads them, the records file (each record there before its row shows it, a failed write
// shown and stopping the intake), unplug and plug again, closing during an update, the force flag's
// confirmation and the export.
#include <QAccessible>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <filesystem>
#include <functional>

#include "ExpectedMessages.h"
#include "cli/CliHarness.h"
#include "control/EventWriters.h"
#include "qt/StationWindow.h"
#include "sim/SimulatedBackend.h"

using namespace std::chrono_literals;

namespace tarnwick {
namespace {

// Upper bound in milliseconds for the QTRY waits. They poll and go on as soon as their condition
// holds, so a high bound costs time only in a failing test.
constexpr int TIMEOUT_MS = 20000;
constexpr std::uint16_t RELEASE = test::EXPECTED_RELEASE;

// Short intervals, so that a run takes little time. The fixed waits of 100 and 300 ms in the tests
// below are many times the 5 and 10 ms set here; raise these and those waits may end before the
// window had a chance to do the wrong thing.
StationSettings QuickSettings() {
    StationSettings settings;
    settings.timing.replyTimeoutMs = 100;
    settings.timing.busyPause = 0ms;
    settings.probeInterval = 5ms;
    settings.searchInterval = 10ms;
    settings.accessGrace = 50ms;
    settings.accessRetry = 5ms;
    return settings;
}

// A file that is missing or cannot be opened reads as an empty string, like an empty file. It is
// opened without the Text flag, so "\r\n" stays as written and the CSV test can split on it.
QString ReadAll(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(in.readAll());
}

// The widget that a screen reader finds by name, and what it reads as its value.
QWidget* Named(QWidget& window, const QString& name) {
    // Searches at every depth and does not look at visibility, so nullptr means that no such
    // widget exists in the window, not just that it is hidden. The first match wins.
    for (QWidget* widget : window.findChildren<QWidget*>())
        if (widget->accessibleName() == name) return widget;
    return nullptr;
}
// The description stands in when the value is empty. Without an accessible interface the result is
// a fixed text, so a failed comparison shows the cause.
QString ReadValue(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (accessible == nullptr) return QStringLiteral("(not accessible)");
    const QString value = accessible->text(QAccessible::Value);
    return value.isEmpty() ? accessible->text(QAccessible::Description) : value;
}

// Answers the next message box with answer, and keeps its text.
class BoxAnswer : public QObject {
  public:
    // The call that opens a box does not return until the box is closed, so the answer has to come
    // from a timer that runs in the box's own event loop. It goes on answering until the object is
    // destroyed; keep one alive only in the scope where its answer is wanted.
    explicit BoxAnswer(QMessageBox::StandardButton answer) : m_Answer(answer) {
        m_Timer.setInterval(5);
        connect(&m_Timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A box that lacks the chosen button is left open and its text is not kept.
            if (box == nullptr || !box->isVisible() || box->button(m_Answer) == nullptr) return;
            texts << box->text();
            box->button(m_Answer)->click();
        });
        m_Timer.start();
    }
    // One entry for each box answered; an empty list is how the tests show that nothing was asked.
    QStringList texts;

  private:
    QMessageBox::StandardButton m_Answer;
    QTimer m_Timer;
};

// A window over the test's own accessories and records file.
struct WindowUnderTest : test::Accessories {
    // records is built from folder, so folder has to stay declared before it.
    explicit WindowUnderTest(QString recordsName = QStringLiteral("records.jsonl"))
        : records(folder.filePath(recordsName)) {}

    // Call this before the helpers below, since window is null until then. Accessories added
    // earlier are present from the start; those to arrive later are added, unplugged, and plugged
    // in again once the window is open.
    StationWindow& Open() {
        window = std::make_unique<StationWindow>(*sim, RecordsFile::Fixed(records.toStdString()),
                                                 QuickSettings());
        window->show();
        return *window;
    }
    QTableWidget& Table() { return *window->findChild<QTableWidget*>(); }
    // A row or cell that does not exist yet reads as empty text, so a QTRY condition can ask for
    // it before it appears.
    QString Cell(int row, int column) {
        QTableWidgetItem* item = Table().item(row, column);
        return item ? item->text() : QString();
    }
    int Rows() { return Table().rowCount(); }
    // Rows whose result is in: no longer "updating" or "verifying".
    int Ended() {
        // Each comparison adds 0 or 1. Any word other than the two counts as ended, and so does an
        // empty result cell.
        int ended = 0;
        for (int row = 0; row < Rows(); ++row)
            ended += Cell(row, 1) != QStringLiteral("updating") &&
                     Cell(row, 1) != QStringLiteral("verifying");
        return ended;
    }
    // Joins the text of all labels, so a test can look for a message without knowing which label
    // shows it.
    QString Status() {
        QString all;
        for (QLabel* label : window->findChildren<QLabel*>()) all += label->text() + "\n";
        return all;
    }

    // Members are destroyed in reverse order: the window first, then the folder with its records
    // file, and last the base part with the simulated accessories that the window works on.
    QTemporaryDir folder;
    QString records;
    std::unique_ptr<StationWindow> window;
};

}  // namespace

// Qt Test runs each private slot as a test of its own. Each builds its own WindowUnderTest, so no
// accessory, file or window carries over from one to the next.
class StationWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void aRowForEachAccessoryShowsItWhileHandledThenItsResult() {
        WindowUnderTest w;
        const int updated = w.Add();
        // Slows this one accessory by 1 ms per report, so that the wait below can catch it between
        // 0 % and 100 %.
        w.sim->SetPacing(updated, {.perReport = 1ms});
        const int current = w.Add(RELEASE);
        const int denied = w.Add(0x0095, {.refuseOpen = OpenError::AccessDenied});
        // Vanishes at write 30, after its version was read, so its row is expected to have a From
        // but no To.
        const int pulled = w.Add(0x0095, {.unplugAtWrite = 30});
        StationWindow& window = w.Open();

        QTableWidget& table = w.Table();
        QCOMPARE(table.accessibleName(), QStringLiteral("Accessories"));
        QStringList headers;
        for (int column = 0; column < table.columnCount(); ++column)
            headers << table.horizontalHeaderItem(column)->text();
        QCOMPARE(headers,
                 QStringList({"Accessory", "Result", "From", "To", "Progress", "Message"}));

        // While it is updated: its word, its version, and the progress as a text.
        QTRY_VERIFY_WITH_TIMEOUT(w.Rows() == 4 && w.Cell(0, 4) != QStringLiteral("0 %") &&
                                     w.Cell(0, 4) != QStringLiteral("100 %"),
                                 TIMEOUT_MS);
        QCOMPARE(w.Cell(0, 1), QStringLiteral("updating"));
        QCOMPARE(w.Cell(0, 2), QStringLiteral("V0.95"));
        QVERIFY(w.Cell(0, 4).endsWith(QStringLiteral(" %")));

        QTRY_COMPARE_WITH_TIMEOUT(w.Ended(), 4, TIMEOUT_MS);
        const QString release = QString::fromLatin1(test::EXPECTED_RELEASE_TEXT);
        // A cell shows its message on one line: "a\nb" is expected as "a b".
        const auto oneLine = [](std::string text) {
            std::replace(text.begin(), text.end(), '\n', ' ');
            return QString::fromStdString(text);
        };
        struct Expected {
            int id;
            QString result, from, to, progress, message;
        };
        const Expected rows[] = {
            {updated, "updated", "V0.95", release, "100 %", oneLine(test::SuccessText())},
            {current, "already current", release, "", "0 %",
             oneLine(test::ExpectedText(UpdateResult::VersionEqual))},
            {denied, "no access", "", "", "0 %", QString::fromLatin1(NO_ACCESS_HINT)},
            {pulled, "failed", "V0.95", "", "",
             oneLine(test::ExpectedText(UpdateResult::DataFailed))},
        };
        QSet<QString> seenBackgrounds;
        for (int row = 0; row < 4; ++row) {
            const Expected& e = rows[row];
            QCOMPARE(w.Cell(row, 0), QString::fromStdString(test::Accessories::PathOf(e.id)));
            QCOMPARE(w.Cell(row, 1), e.result);
            QCOMPARE(w.Cell(row, 2), e.from);
            QCOMPARE(w.Cell(row, 3), e.to);
            // Empty means not compared for progress only, as the pulled accessory stops partway.
            // In the other columns an empty expected text requires an empty cell.
            if (!e.progress.isEmpty()) QCOMPARE(w.Cell(row, 4), e.progress);
            QCOMPARE(w.Cell(row, 5), e.message);
            // A colour, and never colour alone: an icon beside the word.
            QTableWidgetItem* result = w.Table().item(row, 1);
            QVERIFY(!result->icon().isNull());
            QVERIFY(result->background().style() != Qt::NoBrush);
            seenBackgrounds << result->background().color().name();
        }
        // The set drops duplicates, so 4 means that each of the four results has a colour of its
        // own.
        QCOMPARE(seenBackgrounds.size(), 4);
        Q_UNUSED(window);
    }

    void countersAreFieldsNamedAfterTheirLabelsWhoseNumberAScreenReaderReads() {
        WindowUnderTest w;
        w.Add();
        w.Add(RELEASE);
        w.Add(0x0095, {.refuseOpen = OpenError::AccessDenied});
        w.Add(0x0095, {.unplugAtWrite = 30});
        StationWindow& window = w.Open();
        QTRY_COMPARE_WITH_TIMEOUT(w.Ended(), 4, TIMEOUT_MS);

        // No access counts as failed, as the watch's summary counts it.
        const std::pair<const char*, const char*> counters[] = {
            {"Updated", "1"}, {"Already current", "1"}, {"Failed", "2"}};
        for (const auto& [name, value] : counters) {
            QWidget* counter = Named(window, QString::fromLatin1(name));
            QVERIFY2(counter != nullptr, name);
            // The name has to lead to the field that holds the number; a caption label under that
            // name would not do.
            QVERIFY2(qobject_cast<QLabel*>(counter) == nullptr, name);
            QCOMPARE(ReadValue(counter), QString::fromLatin1(value));
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(counter);
            QCOMPARE(accessible->text(QAccessible::Name), QString::fromLatin1(name));
        }
        QVERIFY(!ReadValue(Named(window, QStringLiteral("Accessories per hour"))).isEmpty());
        // Digits, a colon and exactly two digits: "0:07" and "12:30" match, "0:7" does not.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+:\\d\\d$"))
                    .match(ReadValue(Named(window, QStringLiteral("Time since start"))))
                    .hasMatch());

        // Verify only: verify's counters, at 0 for this run so far.
        for (QRadioButton* mode : window.findChildren<QRadioButton*>())
            if (mode->text() == QStringLiteral("Verify only")) mode->click();
        // Read right after the click with no wait, so the switch of counters has to be done by the
        // time click() returns.
        QCOMPARE(ReadValue(Named(window, QStringLiteral("Verified"))), QStringLiteral("0"));
        QCOMPARE(ReadValue(Named(window, QStringLiteral("Other version"))), QStringLiteral("0"));
        // The update counters have to be gone, since Named would find a hidden one too.
        QVERIFY(Named(window, QStringLiteral("Updated")) == nullptr);
        QCOMPARE(window.Controller().State().verb, Verb::Verify);
        QVERIFY(!window.findChild<QCheckBox*>()->isEnabled());
    }

    // Reads the file from inside the table's change signal, at the moment a result is put in its
    // cell. A check after the run could not tell which of the two came first.
    void eachRecordIsInTheFileBeforeItsRowShowsItsResult() {
        WindowUnderTest w;
        // A line left cut short by a process killed earlier.
        {
            // The block closes the file, and so flushes the cut line, before the window opens it.
            QFile file(w.records);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"event\":\"result\",\"pa");
        }
        // The middle one is already at the release, so the records cover two kinds of result.
        for (int i = 0; i < 3; ++i) w.Add(i == 1 ? RELEASE : 0x0095);
        QStringList unrecordedWhenShown;
        StationWindow& window = w.Open();
        QObject::connect(&w.Table(), &QTableWidget::itemChanged, [&](QTableWidgetItem* item) {
            // Column 1 is the result. This run only updates, so "updating" is the one word there
            // that needs no record yet.
            if (item->column() != 1 || item->text() == QStringLiteral("updating")) return;
            const QString path = w.Cell(item->row(), 0);
            const QString file = ReadAll(w.records);
            if (!file.contains(QStringLiteral("\"path\":\"%1\"").arg(path)))
                unrecordedWhenShown << path;
        });
        QTRY_COMPARE_WITH_TIMEOUT(w.Ended(), 3, TIMEOUT_MS);
        QVERIFY2(unrecordedWhenShown.isEmpty(), qPrintable(unrecordedWhenShown.join(' ')));

        // The cut line, then one whole line per result: the watch's --json result line.
        const QStringList lines = ReadAll(w.records).split('\n');
        // The first record has to start on a new line instead of being joined to the cut one. The
        // cut line, three records and the empty piece after the last line break make five.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QStringLiteral("{\"event\":\"result\",\"pa"));
        QCOMPARE(lines[4], QString());
        // The controller's results are in the order of the file's lines, so result i belongs to
        // line i + 1, after the cut line.
        const std::vector<EngineEvent> results = window.Controller().Results();
        for (int i = 0; i < 3; ++i) {
            const test::Json json = test::ParseJsonLine(lines[i + 1].toStdString());
            QCOMPARE(QString::fromStdString(test::EventProblem(json)), QString());
            QCOMPARE(lines[i + 1], QString::fromStdString(EventJson(results[i])));
        }
        for (int row = 0; row < 3; ++row)
            QVERIFY(!w.Cell(row, 5).contains(QStringLiteral("not recorded")));
    }

    void aRecordThatCannotBeWrittenIsShownAtOnceAndNoAccessoryIsTakenUp() {
        WindowUnderTest w;
        // A folder where the records file should be.
        QVERIFY(QDir(w.folder.path()).mkdir(QStringLiteral("records.jsonl")));
        const int first = w.Add();
        const int next = w.Add();
        // Added and unplugged at once: it has an id to plug in later but is absent when the window
        // opens.
        w.sim->Unplug(next);
        StationWindow& window = w.Open();
        QTRY_COMPARE_WITH_TIMEOUT(w.Ended(), 1, TIMEOUT_MS);
        QVERIFY(w.Cell(0, 5).endsWith(QStringLiteral("(not recorded yet)")));
        QVERIFY2(w.Status().contains(QStringLiteral("Cannot write the records file ") + w.records),
                 qPrintable(w.Status()));
        QVERIFY(w.Status().contains(QStringLiteral("No accessory is taken up")));
        w.sim->Plug(next);
        // Nothing can be polled for when nothing should happen, so this is a fixed wait, long
        // against the 10 ms search interval.
        QTest::qWait(300);
        QCOMPARE(w.Rows(), 1);
        // It is not even opened, which is stricter than having no row.
        QCOMPARE(w.sim->Opens(next), 0);

        // Fixed: the record is written, then the next accessory is taken up.
        QVERIFY(QDir(w.folder.path()).rmdir(QStringLiteral("records.jsonl")));
        // The test only removes the folder; the window has to try the write again by itself.
        QTRY_COMPARE_WITH_TIMEOUT(w.Ended(), 2, TIMEOUT_MS);
        QVERIFY(!w.Cell(0, 5).contains(QStringLiteral("not recorded")));
        QVERIFY(!w.Status().contains(QStringLiteral("Cannot write")));
        // One line break per record: the held-back record was written once, neither lost nor
        // doubled.
        QCOMPARE(ReadAll(w.records).count('\n'), 2);
        QVERIFY(w.HoldsImage(first));
        Q_UNUSED(window);
    }

    void unpluggedAndPluggedInAgainItGetsANewRow() {
        WindowUnderTest w;
        const int id = w.Add();
        w.Open();
        QTRY_COMPARE_WITH_TIMEOUT(w.Ended(), 1, TIMEOUT_MS);
        // Time for many more searches while it stays plugged in; these must not give it a second
        // row.
        QTest::qWait(100);
        QCOMPARE(w.Rows(), 1);
        w.sim->Unplug(id);
        // Leaves time for its absence to be noticed; plugged in again at once, it could pass for
        // never having left.
        QTest::qWait(100);
        w.sim->Plug(id);
        QTRY_COMPARE_WITH_TIMEOUT(w.Ended(), 2, TIMEOUT_MS);
        QCOMPARE(w.Cell(1, 0), w.Cell(0, 0));
        QCOMPARE(w.Cell(0, 1), QStringLiteral("updated"));
        // The first pass left the release on it, so the second finds nothing to update.
        QCOMPARE(w.Cell(1, 1), QStringLiteral("already current"));
        QCOMPARE(w.Cell(1, 2), QString::fromLatin1(test::EXPECTED_RELEASE_TEXT));
    }

    void closingDuringAnUpdateWaitsForItWithoutAskingThenClosesByItself() {
        WindowUnderTest w;
        const int id = w.Add();
        w.sim->SetPacing(id, {.perReport = 1ms});
        const int later = w.Add();
        w.sim->Unplug(later);
        StationWindow& window = w.Open();
        // Waits for 60 writes, so that the close comes in the middle of the update and not before
        // it began.
        QTRY_VERIFY_WITH_TIMEOUT(w.sim->Writes(id) >= 60, TIMEOUT_MS);
        // Would press Yes on a question if one came up, so the test does not hang, and its texts
        // must still be empty at the end.
        BoxAnswer anyBox(QMessageBox::Yes);
        // close() returns false when the window refuses the close event.
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QVERIFY2(w.Status().contains(QStringLiteral("waiting for the accessories under way")),
                 qPrintable(w.Status()));
        QVERIFY(!window.findChild<QCheckBox*>()->isEnabled());
        // Arrives after the close was asked for, so it must get no row and not be opened.
        w.sim->Plug(later);
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), TIMEOUT_MS);
        QVERIFY(anyBox.texts.isEmpty());
        QCOMPARE(w.Rows(), 1);
        QCOMPARE(w.Cell(0, 1), QStringLiteral("updated"));
        QVERIFY(w.HoldsImage(id));
        QCOMPARE(w.sim->Opens(later), 0);
        QCOMPARE(ReadAll(w.records).count('\n'), 1);
    }

    void reinstallOrDowngradeIsOffAtStartAndAsksWhenTicked() {
        WindowUnderTest w;
        const int atRelease = w.Add(RELEASE);
        // Kept away until the flag is set; with the flag off it would end as "already current".
        w.sim->Unplug(atRelease);
        StationWindow& window = w.Open();
        auto* force = window.findChild<QCheckBox*>();
        QCOMPARE(force->text(), QStringLiteral("Reinstall or downgrade"));
        QVERIFY(!force->isChecked());
        {
            BoxAnswer no(QMessageBox::No);
            // click() returns only after the question is answered, so the count and the flag can
            // be checked directly.
            force->click();
            QCOMPARE(no.texts.size(), 1);
            QVERIFY(no.texts[0].contains(QString::fromLatin1(test::EXPECTED_RELEASE_TEXT)));
        }
        // No has to undo the tick that the click itself made, and the controller must not have
        // seen it.
        QVERIFY(!force->isChecked());
        QVERIFY(!window.Controller().State().force);
        {
            BoxAnswer yes(QMessageBox::Yes);
            force->click();
            QCOMPARE(yes.texts.size(), 1);
        }
        QVERIFY(force->isChecked());
        QVERIFY(window.Controller().State().force);
        w.sim->Plug(atRelease);
        QTRY_COMPARE_WITH_TIMEOUT(w.Ended(), 1, TIMEOUT_MS);
        // It was at the release already, so only the flag can lead to "updated" here.
        QCOMPARE(w.Cell(0, 1), QStringLiteral("updated"));
        // Unticked: no question.
        BoxAnswer none(QMessageBox::Yes);
        force->click();
        QVERIFY(none.texts.isEmpty());
        QVERIFY(!window.Controller().State().force);
    }

    void exportSavesTheRunsRecordsAsCsvOrJsonLines() {
        WindowUnderTest w;
        w.Add();
        w.Add(RELEASE);
        StationWindow& window = w.Open();
        QTRY_COMPARE_WITH_TIMEOUT(w.Ended(), 2, TIMEOUT_MS);
        const QString jsonLines = w.folder.filePath(QStringLiteral("export.jsonl"));
        // The ending is in capitals, so the choice of format must not depend on case.
        const QString csv = w.folder.filePath(QStringLiteral("export.CSV"));
        // ExportTo returns an empty string on success and an error text otherwise, as the last
        // check shows.
        QCOMPARE(window.ExportTo(jsonLines), QString());
        QCOMPARE(window.ExportTo(csv), QString());
        QCOMPARE(ReadAll(jsonLines), ReadAll(w.records));
        // Records end in "\r\n", while a line break inside a quoted message is a bare "\n", so
        // this split keeps each record whole.
        const QStringList rows = ReadAll(csv).split(QStringLiteral("\r\n"));
        QCOMPARE(rows[0], QStringLiteral("path,ok,code,message,time,from,to,seconds,blocks"));
        QCOMPARE(rows.size(), 4);  // a header, two results, and nothing after the last line break
        // In the order they ended, which may be either.
        QStringList sorted = rows.mid(1, 2);
        // Sorting puts sim:0000 before sim:0001, whichever of them ended first.
        sorted.sort();
        QVERIFY(sorted[0].startsWith(QStringLiteral("sim:0000,true,0,\"Update and Verify OK!\n")));
        QVERIFY(sorted[1].startsWith(QStringLiteral("sim:0001,false,2,\"Device version is equal")));
        QVERIFY(
            !window.ExportTo(w.folder.filePath(QStringLiteral("no/such/folder.csv"))).isEmpty());
    }
};

}  // namespace tarnwick

// Makes the QApplication that widgets need, then runs the tests.
QTEST_MAIN(tarnwick::StationWindowTest)
#include "StationWindowTest.moc"
