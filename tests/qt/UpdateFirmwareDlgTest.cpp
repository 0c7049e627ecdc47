/*
 * Runs the firmware update dialog over a simulated backend and checks what a user sees of it:
 * texts, layout, updates, message boxes and closing. Tests that need a dialog build their own
 * backend first and the dialog after it, so the dialog is destroyed while the backend still
 * exists. Device changes reach the widgets only through the event loop of the dialog's thread, so
 * checks on them either wait with the QTRY macros or process events first. A ModalCatcher has to
 * exist before the action that opens a box, because the test's own code goes on only after that
 * box has closed.
 */
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <chrono>
#include <thread>

#include "ExpectedMessages.h"
#include "ModalCatcher.h"
#include "control/Language.h"
#include "control/Texts.h"
#include "qt/DialogUnits.h"
#include "qt/UpdateFirmwareDlg.h"
#include "sim/SimulatedBackend.h"

using namespace std::chrono_literals;

namespace tarnwick {
namespace {

// Two tests depend on these numbers: the accessory present at start may not show before the 100 ms
// search interval is over, and closing on a silent accessory is timed against the 100 ms reply
// timeout. Change them together with those checks.
DialogTiming QuickTiming() {
    DialogTiming timing;
    timing.monitor = {.searchInterval = 100ms, .probeInterval = 20ms};
    timing.busyPause = 1ms;
    timing.replyTimeoutMs = 100;
    return timing;
}

// Finds a control by its object name, which is the id in decimal, so 1014 is looked up as "1014".
// The result is null when the name or the widget type doesn't match, and most callers dereference
// it at once.
template <typename T>
T* Control(QWidget& dialog, int id) {
    return dialog.findChild<T*>(QString::number(id));
}

// Finds the widgets that have no numeric name by the text they show. The first match wins, and
// null comes back when there is none, so the text must be the exact one of the language in use.
template <typename T>
T* WithText(QWidget& dialog, const QString& text) {
    for (T* widget : dialog.findChildren<T*>()) {
        // A group box has a title() and no text(), so the choice must be made at compile time:
        // with a plain if, the branch for the other kind would not compile.
        if constexpr (std::is_same_v<T, QGroupBox>) {
            if (widget->title() == text) return widget;
        } else {
            if (widget->text() == text) return widget;
        }
    }
    return nullptr;
}

// Clicks a widget through the window system's path, as a user's click arrives.
void Click(QWidget& widget, Qt::KeyboardModifiers modifiers = {}) {
    // The window handle exists only once the dialog has been shown, so callers show it and wait
    // for its exposure first. The event goes to the window and not to the widget, hence the centre
    // is translated into window coordinates.
    QWindow* window = widget.window()->windowHandle();
    const QPoint at = widget.mapTo(widget.window(), widget.rect().center());
    QTest::mouseClick(window, Qt::LeftButton, modifiers, at);
}

}  // namespace

// Qt Test runs each private slot as one test. A failed QVERIFY or QCOMPARE returns from the
// function it stands in, so the checks after it in that slot are skipped.
class UpdateFirmwareDlgTest : public QObject {
    Q_OBJECT

  private slots:
    void startsWithEmptyDeviceFieldsTheFileVersionAndUpdateDisabled() {
        sim::SimulatedBackend backend;
        CUpdateFirmwareDlg dialog(backend, nullptr, QuickTiming());
        QCOMPARE(dialog.windowTitle(),
                 QString("Velmor Tarnwick Updater for Zandrel ") + test::EXPECTED_RELEASE_TEXT);
        QCOMPARE(Control<QLineEdit>(dialog, 1014)->text(), QString());
        QCOMPARE(Control<QLineEdit>(dialog, 1008)->text(), QString());
        QCOMPARE(Control<QLineEdit>(dialog, 1010)->text(), QString(test::EXPECTED_RELEASE_TEXT));
        auto* progress = Control<QProgressBar>(dialog, 1017);
        QCOMPARE(progress->minimum(), 0);
        // The bar counts 25 steps, and a finished update leaves it at exactly this maximum, which
        // the Shift-click test checks.
        QCOMPARE(progress->maximum(), 25);
        QCOMPARE(progress->value(), 0);
        QVERIFY(!progress->isTextVisible());
        QVERIFY(!Control<QPushButton>(dialog, 1000)->isEnabled());
        // The monitor already runs although the dialog was never shown, so it is construction that
        // starts it.
        QVERIFY(dialog.Monitor().IsRunning());
    }

    void editsAreReadOnlyWithTheirAlignmentAndTabOrder() {
        sim::SimulatedBackend backend;
        CUpdateFirmwareDlg dialog(backend, nullptr, QuickTiming());
        const std::pair<int, Qt::Alignment> edits[] = {
            {1008, Qt::AlignHCenter}, {1010, Qt::AlignHCenter}, {1014, Qt::AlignLeft}};
        for (const auto& [id, alignment] : edits) {
            auto* edit = Control<QLineEdit>(dialog, id);
            QVERIFY(edit->isReadOnly());
            // The mask drops the vertical part of the alignment, which would otherwise make the
            // comparison fail.
            QCOMPARE(edit->alignment() & Qt::AlignHorizontal_Mask, alignment);
        }
        QWidget* order[] = {Control<QPushButton>(dialog, 1000), Control<QLineEdit>(dialog, 1008),
                            Control<QLineEdit>(dialog, 1010), Control<QLineEdit>(dialog, 1014)};
        for (int i = 0; i + 1 < 4; ++i) {
            // The focus chain also holds labels and group boxes, which take no focus. Skipping
            // them leaves the order the Tab key follows: 1000, 1008, 1010, 1014.
            QWidget* next = order[i]->nextInFocusChain();
            while (next->focusPolicy() == Qt::NoFocus) next = next->nextInFocusChain();
            QCOMPARE(next, order[i + 1]);
        }
    }

    void dialogUnitsBecomePixelsAsWindowsComputesThem() {
        // A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of
        // the base height. With 6 and 13, a width of 215 gives 322.5 and becomes 323, and a height
        // of 14 gives 22.75 and becomes 23. Halves round up. Width and height are scaled on their
        // own and not taken from the scaled edges: x 65 with width 141 gives 98 and 212, where the
        // right edge at 309 would leave 211.
        const DialogBaseUnits units{6, 13};
        const std::pair<QRect, QRect> cases[] = {
            {QRect(0, 0, 215, 184), QRect(0, 0, 323, 299)},
            {QRect(76, 157, 60, 16), QRect(114, 255, 90, 26)},
            {QRect(4, 7, 207, 62), QRect(6, 11, 311, 101)},
            {QRect(102, 46, 104, 14), QRect(153, 75, 156, 23)},
            {QRect(65, 20, 141, 14), QRect(98, 33, 212, 23)},
            {QRect(9, 136, 197, 15), QRect(14, 221, 296, 24)},
        };
        for (const auto& [dlu, pixels] : cases) QCOMPARE(DluToPixels(dlu, units), pixels);
    }

    void everyControlSitsWhereItsDialogUnitsPutItForTheDialogFont() {
        sim::SimulatedBackend backend;
        CUpdateFirmwareDlg dialog(backend, nullptr, QuickTiming());
        const DialogBaseUnits units = BaseUnitsOf(dialog.font());
        // Base units of zero would turn each expected rectangle into an empty one, so they are
        // ruled out before anything is compared.
        QVERIFY(units.x > 0 && units.y > 0);
        QCOMPARE(dialog.size(), DluToPixels(QSize(215, 184), units));
        // Equal minimum and maximum sizes are what keeps the user from resizing the dialog, whose
        // controls sit at fixed places.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        const std::pair<QWidget*, QRect> controls[] = {
            {Control<QPushButton>(dialog, 1000), QRect(76, 157, 60, 16)},
            {WithText<QGroupBox>(dialog, "Device Information:"), QRect(4, 7, 207, 62)},
            {WithText<QGroupBox>(dialog, "File Information:"), QRect(4, 75, 206, 38)},
            {WithText<QLabel>(dialog, "Device Version:"), QRect(26, 49, 61, 8)},
            {Control<QLineEdit>(dialog, 1008), QRect(102, 46, 104, 14)},
            {WithText<QLabel>(dialog, "File Version:"), QRect(25, 94, 55, 8)},
            {Control<QLineEdit>(dialog, 1010), QRect(101, 91, 104, 14)},
            {WithText<QLabel>(dialog, "Device:"), QRect(26, 25, 29, 8)},
            {Control<QLineEdit>(dialog, 1014), QRect(65, 20, 141, 14)},
            {WithText<QGroupBox>(dialog, "Update Progress"), QRect(3, 120, 208, 59)},
            {Control<QProgressBar>(dialog, 1017), QRect(9, 136, 197, 15)},
        };
        for (const auto& [widget, dlu] : controls) {
            QVERIFY(widget != nullptr);
            // geometry() is relative to the parent widget, while the expected rectangles count
            // from the dialog's corner. The edits inside a group box must therefore not be made
            // children of that box.
            QCOMPARE(widget->geometry(), DluToPixels(dlu, units));
        }
    }

    void aboutEntryFollowsASeparatorAndOpensTheAboutBoxModally() {
        sim::SimulatedBackend backend;
        CUpdateFirmwareDlg dialog(backend, nullptr, QuickTiming());
        auto* about = dialog.findChild<QAction*>("about");
        QVERIFY(about != nullptr);
        QCOMPARE(about->text(), QString("&About."));
        QCOMPARE(about->data().toInt(), 0x0010);
        auto* menu = qobject_cast<QMenu*>(about->parent());
        QVERIFY(menu != nullptr);
        QCOMPARE(menu->actions().size(), 2);
        QVERIFY(menu->actions().front()->isSeparator());

        QString aboutText;
        // The checks in this lambda run while the box is open. A failing one leaves only the
        // lambda, so the slot goes on, and aboutText stays empty if the box was not modal.
        test::ModalCatcher catcher([&](QDialog& box) {
            QVERIFY(box.isModal());
            aboutText = box.findChild<QLabel*>("text")->text();
            QVERIFY(!box.findChild<QLabel*>("icon")->pixmap().isNull());
            QCOMPARE(box.findChild<QPushButton*>("1")->text(), QString("OK"));
        });
        about->trigger();
        QCOMPARE(catcher.others, QStringList{"About"});
        QVERIFY(aboutText.startsWith(QString("Velmor Tarnwick Updater for Zandrel ") +
                                     test::EXPECTED_RELEASE_TEXT));
    }

    void displayChangesFromAnotherThreadNeverWaitForTheDialog() {
        sim::SimulatedBackend backend;
        const int accessory = backend.Add(sim::SimulatedAccessory(0x010A));
        // The dialog's own monitor sleeps meanwhile; the passes are run from another thread here.
        DialogTiming timing = QuickTiming();
        timing.monitor = {.searchInterval = 10s, .probeInterval = 10s};
        CUpdateFirmwareDlg dialog(backend, nullptr, timing);
        // The dialog's thread is blocked in join() meanwhile: a change that waited would hang here.
        std::thread worker([&] { dialog.Monitor().RunPass(); });
        worker.join();
        // The pass is over, yet the field is still empty: the change was queued for the dialog's
        // thread and not made by the worker. Processing events below then delivers it.
        QCOMPARE(Control<QLineEdit>(dialog, 1014)->text(), QString());
        QCoreApplication::processEvents();
        QCOMPARE(Control<QLineEdit>(dialog, 1014)->text(), QString("Velmor Tarnwick for Zandrel"));
        // The version is shown by its hexadecimal digits, the high byte before the point and the
        // low byte after it in two digits: 0x010A gives V1.0A, and 0x0095 gives V0.95.
        QCOMPARE(Control<QLineEdit>(dialog, 1008)->text(), QString("V1.0A"));
        QVERIFY(Control<QPushButton>(dialog, 1000)->isEnabled());

        backend.Unplug(accessory);
        std::thread clearer([&] { dialog.Monitor().RunPass(); });
        clearer.join();
        QCoreApplication::processEvents();
        QCOMPARE(Control<QLineEdit>(dialog, 1014)->text(), QString());
        QCOMPARE(Control<QLineEdit>(dialog, 1008)->text(), QString());
        QVERIFY(!Control<QPushButton>(dialog, 1000)->isEnabled());
        QCOMPARE(Control<QProgressBar>(dialog, 1017)->value(), 0);
    }

    void longDeviceTextShowsFromItsStartWithTheWholeTextAsATip() {
        sim::SimulatedBackend backend;
        const int accessory = backend.Add();
        backend.SetFaults(accessory, sim::Faults{.refuseOpen = OpenError::AccessDenied});
        CUpdateFirmwareDlg dialog(backend, nullptr, QuickTiming());
        dialog.show();
        auto* device = Control<QLineEdit>(dialog, 1014);
        QCOMPARE(device->text(), QString());
        QCOMPARE(device->placeholderText(), QString("Plug in the accessory"));
        QTRY_COMPARE_WITH_TIMEOUT(device->text(), QString::fromLatin1(NO_ACCESS_TEXT), 3000);
        // Setting the text of a line edit moves its cursor to the end, and a text wider than the
        // field then shows its tail. The cursor must be put back to 0 for the beginning to be
        // visible.
        QCOMPARE(device->cursorPosition(), 0);
        QCOMPARE(device->toolTip(), device->text());
    }

    void accessoryPresentAtStartIsShownAndEnablesUpdate() {
        sim::SimulatedBackend backend;
        backend.Add(sim::SimulatedAccessory(0x0095));
        QElapsedTimer clock;
        clock.start();
        CUpdateFirmwareDlg dialog(backend, nullptr, QuickTiming());
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(Control<QPushButton>(dialog, 1000)->isEnabled(), 3000);
        // The clock started before the dialog was built, so a shorter time would mean that the
        // first search did not wait for the search interval of 100 ms.
        QVERIFY(clock.elapsed() >= 100);
        QCOMPARE(Control<QLineEdit>(dialog, 1014)->text(), QString("Velmor Tarnwick for Zandrel"));
        QCOMPARE(Control<QLineEdit>(dialog, 1008)->text(), QString("V0.95"));
    }

    void shiftClickRunsAnUpdateThatAPlainClickRefuses() {
        sim::SimulatedBackend backend;
        // The accessory already holds the release the updater carries, so a plain click ends in
        // VersionEqual. Shift is what gets past that check.
        const int accessory = backend.Add(sim::SimulatedAccessory(test::EXPECTED_RELEASE));
        CUpdateFirmwareDlg dialog(backend, nullptr, QuickTiming());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* update = Control<QPushButton>(dialog, 1000);
        QTRY_VERIFY_WITH_TIMEOUT(update->isEnabled(), 3000);

        test::ModalCatcher catcher;
        Click(*update);
        QCOMPARE(
            catcher.texts,
            QStringList{QString::fromStdString(test::ExpectedText(UpdateResult::VersionEqual))});
        QCOMPARE(catcher.captions, QStringList{"Error"});

        // The same catcher stays in place for both clicks, so this click's message is the second
        // entry. No wait is needed after Click(), as the update and its message are over when it
        // returns.
        Click(*update, Qt::ShiftModifier);
        QCOMPARE(catcher.texts.size(), 2);
        QCOMPARE(catcher.texts[1], QString::fromStdString(test::SuccessText()));
        QCOMPARE(catcher.captions[1], QString("OK"));
        QCOMPARE(Control<QProgressBar>(dialog, 1017)->value(), 25);
        // Success is also judged from the accessory's side: the number of writes shows that data
        // was really sent and not just a good result reported.
        QVERIFY(backend.Writes(accessory) > 400);
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    }

    void clickQueuedWhileAnUpdateRunsIsDropped() {
        sim::SimulatedBackend backend;
        const int accessory = backend.Add(sim::SimulatedAccessory(0x0095));
        // Posts a click on Update halfway through, as a user's impatient click waits in the queue.
        class ImpatientDialog : public CUpdateFirmwareDlg {
          public:
            using CUpdateFirmwareDlg::CUpdateFirmwareDlg;
            void ShowState(const UpdaterState& state) override {
                CUpdateFirmwareDlg::ShowState(state);
                // The base class shows the state first. After that, each state of a running update
                // with progress above zero posts a further press and release, so several clicks
                // may be waiting by the end.
                if (state.phase != Phase::Updating || state.progress == 0) return;
                auto* button = findChild<QPushButton*>("1000");
                const QPointF at = button->rect().center();
                // Posting only queues the event, where sending would deliver it in the middle of
                // the update. The queue takes ownership of the event, so it must come from new and
                // is not deleted here.
                QCoreApplication::postEvent(
                    button, new QMouseEvent(QEvent::MouseButtonPress, at, button->mapToGlobal(at),
                                            Qt::LeftButton, Qt::LeftButton, {}));
                QCoreApplication::postEvent(
                    button, new QMouseEvent(QEvent::MouseButtonRelease, at, button->mapToGlobal(at),
                                            Qt::LeftButton, Qt::NoButton, {}));
            }
        } dialog(backend, nullptr, QuickTiming());
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(Control<QPushButton>(dialog, 1000)->isEnabled(), 3000);

        test::ModalCatcher catcher;
        const int before = backend.Writes(accessory);
        dialog.OnBnClickedUpdate();
        // Running the event loop gives any click still queued the chance to take effect. One that
        // survived would end in a message of its own, and the count below would be 2.
        QTest::qWait(200);
        QCOMPARE(catcher.texts.size(), 1);
        QVERIFY(backend.Writes(accessory) - before < 2 * 439);
    }

    void everyWayOfClosingStopsTheMonitorFirst() {
        // By default QDialog turns both Esc and the close event into reject(), but each way is
        // tried by itself so that an override of one cannot leave the monitor running in another.
        const std::pair<const char*, std::function<void(CUpdateFirmwareDlg&)>> ways[] = {
            {"close box", [](CUpdateFirmwareDlg& d) { d.close(); }},
            {"Esc", [](CUpdateFirmwareDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
            {"reject", [](CUpdateFirmwareDlg& d) { d.reject(); }},
        };
        for (const auto& [name, close] : ways) {
            sim::SimulatedBackend backend;
            backend.Add(sim::SimulatedAccessory(0x0095));
            CUpdateFirmwareDlg dialog(backend, nullptr, QuickTiming());
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            close(dialog);
            QVERIFY2(!dialog.isVisible(), name);
            // The dialog lives on the stack, so closing only hides it and its monitor can still be
            // asked.
            QVERIFY2(!dialog.Monitor().IsRunning(), name);
        }
    }

    // Under a French and a German system every label, the caption, the button, the hint, the
    // accessory's name, the message and the About box are the language's; the numbers stay.
    void textsFollowTheSystemsLanguage() {
        struct Texts {
            const char* lang;
            QStringList labels;  // group boxes and labels, in the template's order
            QString button, placeholder, device, caption, success, about, ok;
        };
        const QString release = QString(test::EXPECTED_RELEASE_TEXT);
        const Texts languages[] = {
            {"fr_FR.UTF-8",
             {"Informations sur l'appareil:", "Informations sur le fichier:",
              "Progression de la mise à jour", "Version appareil:", "Version fichier:", "Produit:"},
             "Mettre à jour",
             "Branchez l'accessoire",
             "Velmor Tarnwick pour Zandrel",
             "Velmor Tarnwick Updater pour Zandrel " + release,
             "Mise à jour et vérification réussies !\nSomme de contrôle : 0x",
             "&À propos",
             "OK"},
            {"de_DE.UTF-8",
             {"Geräteinformationen:", "Dateiinformationen:", "Fortschritt der Aktualisierung",
              "Geräteversion:", "Dateiversion:", "Gerät:"},
             "Aktualisieren",
             "Zubehör anschließen",
             "Velmor Tarnwick für Zandrel",
             "Velmor Tarnwick Updater für Zandrel " + release,
             "Aktualisierung und Prüfung OK!\nPrüfsumme: 0x",
             "&Info",
             "OK"},
        };
        for (const Texts& expected : languages) {
            const std::string lang = expected.lang;
            // Only LANG is answered and other variables look unset, so the language settings of
            // the machine running the test have no influence. The language is chosen before the
            // dialog is built, since its widgets take their texts from it.
            UseLanguage(LanguagesFromEnvironment([&](const char* name) {
                return std::string(name) == "LANG" ? lang.c_str() : nullptr;
            }));
            sim::SimulatedBackend backend;
            backend.Add(sim::SimulatedAccessory(0x0095));
            CUpdateFirmwareDlg dialog(backend, nullptr, QuickTiming());
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QStringList labels;
            // Group boxes are collected before labels, and findChildren keeps the order of the
            // children within each kind. The expected list is written in that same order.
            for (auto* box : dialog.findChildren<QGroupBox*>()) labels << box->title();
            for (auto* label : dialog.findChildren<QLabel*>()) labels << label->text();
            QCOMPARE(labels, expected.labels);
            QCOMPARE(dialog.windowTitle(), expected.caption);
            QCOMPARE(Control<QPushButton>(dialog, 1000)->text(), expected.button);
            QCOMPARE(Control<QLineEdit>(dialog, 1014)->placeholderText(), expected.placeholder);
            QCOMPARE(dialog.findChild<QAction*>("about")->text(), expected.about);
            QTRY_COMPARE_WITH_TIMEOUT(Control<QLineEdit>(dialog, 1014)->text(), expected.device,
                                      3000);
            test::ModalCatcher catcher;
            Click(*Control<QPushButton>(dialog, 1000));
            QCOMPARE(catcher.texts.size(), 1);
            // Only the beginning and the end of the message are compared, because the checksum
            // digits between them are not part of the expected text.
            QVERIFY2(catcher.texts.front().startsWith(expected.success),
                     qPrintable(catcher.texts.front()));
            QVERIFY(catcher.texts.front().endsWith(release));
        }
        // The language outlives the dialogs, so it is reset for the slots that run after this one.
        UseLanguage({});
    }

    void closingWhileASilentAccessoryIsIdentifiedEndsWithinTheReplyLimit() {
        sim::SimulatedBackend backend;
        const int accessory = backend.Add();
        backend.SetFaults(accessory, sim::Faults{.silent = true});
        CUpdateFirmwareDlg dialog(backend, nullptr, QuickTiming());
        dialog.show();
        // The first write shows that a request is out and its reply is being waited for, which is
        // the moment the dialog has to be closed in.
        QTRY_VERIFY_WITH_TIMEOUT(backend.Writes(accessory) > 0, 3000);
        QElapsedTimer clock;
        clock.start();
        dialog.close();
        QVERIFY(!dialog.Monitor().IsRunning());
        // The limit is 1700 ms: two reply timeouts of 100 ms and 1500 ms to spare for a slow
        // machine.
        QVERIFY(clock.elapsed() < 2 * 100 + 1500);
    }
};

}  // namespace tarnwick

QTEST_MAIN(tarnwick::UpdateFirmwareDlgTest)
#include "UpdateFirmwareDlgTest.moc"
