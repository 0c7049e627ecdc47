// Writes pictures of the dialog into the build tree: at start, with an accessory shown,
// mid-update, at the success message, and of the About box; then of the station window in each
// mode with a result of each kind and one accessory under way. At each of them the layout must
// hold at the display scale it runs at (QT_SCALE_FACTOR; the tests run it at 1, 1.25, 1.5 and 2,
// and in each language at 1 and 2), in the environment's language (LANG): no control outside the
// window, no text cut off (labels, buttons, check boxes, counters, the station's column headers
// and its cells but the message), no character drawn as an empty box. Ends with status 1, naming
// the faults, when not.
//   tarnwick-dialog-pictures [folder]
#include <QAbstractItemDelegate>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTimer>
#include <cmath>
#include <cstdio>

#include "ModalCatcher.h"
#include "control/Language.h"
#include "qt/StationWindow.h"
#include "qt/UpdateFirmwareDlg.h"
#include "sim/SimulatedBackend.h"
#include "update/FirmwareRelease.h"

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

QDir g_Folder;

void Save(const QPixmap& picture, const char* name) {
    const QString path = g_Folder.filePath(QString::fromLatin1(name));
    picture.save(path);
    std::printf("%s\n", qPrintable(path));
}

// A modal box shown over the dialog, as the user sees it.
QPixmap Over(QWidget& dialog, QWidget& box) {
    QPixmap picture = dialog.grab();
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QColor(0, 0, 0, 40));
    const QPixmap boxPicture = box.grab();
    painter.drawPixmap((picture.width() - boxPicture.width()) / 2,
                       (picture.height() - boxPicture.height()) / 2, boxPicture);
    return picture;
}

QString Describe(const QWidget& widget) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) text = label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) text = button->text();
    if (const auto* box = qobject_cast<const QGroupBox*>(&widget)) text = box->title();
    if (const auto* edit = qobject_cast<const QLineEdit*>(&widget)) text = edit->text();
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(widget.metaObject()->className()), text.left(30));
}

// Where the widget's text does not fit in the room it has; empty when it fits.
QString TextCutOff(const QWidget& widget) {
    const QFontMetrics metrics(widget.font());
    const auto tooSmall = [](QSize room, QSize text) {
        return text.width() > room.width() || text.height() > room.height()
                   ? QStringLiteral("text %1x%2 px in %3x%4")
                         .arg(text.width())
                         .arg(text.height())
                         .arg(room.width())
                         .arg(room.height())
                   : QString();
    };
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        if (label->text().isEmpty()) return {};
        const QRect room = label->contentsRect();
        const QRect text =
            label->wordWrap()
                ? metrics.boundingRect(QRect(0, 0, room.width(), 10000),
                                       static_cast<int>(label->alignment()) | Qt::TextWordWrap,
                                       label->text())
                : metrics.boundingRect(QRect(0, 0, 10000, 10000), 0, label->text());
        return tooSmall(room.size(), text.size());
    }
    if (const auto* button = qobject_cast<const QPushButton*>(&widget)) {
        const int margin = widget.style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &widget);
        return tooSmall(button->size() - QSize(margin, 0),
                        QSize(metrics.horizontalAdvance(button->text()), metrics.height()));
    }
    if (qobject_cast<const QCheckBox*>(&widget) != nullptr ||
        qobject_cast<const QRadioButton*>(&widget) != nullptr) {
        // The text beside the box or the circle, in the room that the style leaves it.
        const auto* button = static_cast<const QAbstractButton*>(&widget);
        const bool check = qobject_cast<const QCheckBox*>(&widget) != nullptr;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect room = widget.style()->subElementRect(
            check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &option, &widget);
        return tooSmall(room.size(),
                        QSize(metrics.horizontalAdvance(button->text()), metrics.height()));
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(&widget)) {
        const QString text = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
        if (text.isEmpty()) return {};
        // The frame on each side, and the two pixels QLineEdit keeps beside its text.
        const int frame =
            widget.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &widget);
        const QMargins margins = edit->textMargins();
        return tooSmall(edit->size() - QSize(2 * frame + 4 + margins.left() + margins.right(),
                                             2 * frame + margins.top() + margins.bottom()),
                        QSize(metrics.horizontalAdvance(text), metrics.height()));
    }
    if (const auto* box = qobject_cast<const QGroupBox*>(&widget)) {
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.textAlignment = box->alignment();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect label = widget.style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                           QStyle::SC_GroupBoxLabel, &widget);
        if (!box->rect().contains(label)) return QStringLiteral("title outside the group box");
        return tooSmall(label.size(),
                        QSize(metrics.horizontalAdvance(box->title()), metrics.height()));
    }
    return {};
}

// The widget's text as shown (a field's hint while it is empty).
QString ShownText(const QWidget& widget) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) return button->text();
    if (const auto* box = qobject_cast<const QGroupBox*>(&widget)) return box->title();
    if (const auto* edit = qobject_cast<const QLineEdit*>(&widget))
        return edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    return {};
}

// How many characters of the widget's text no font on the system draws: they would show as empty
// boxes (Japanese and Chinese need fonts of their own). Glyph 0 is a font's "missing" box.
int MissingGlyphs(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int missing = 0;
    for (const QGlyphRun& run : layout.glyphRuns())
        for (const quint32 glyph : run.glyphIndexes()) missing += glyph == 0 ? 1 : 0;
    return missing;
}

// What is wrong with a table's texts: each column header narrower than its text, each cell of the
// given columns narrower than its text and icon (as its delegate measures them), each character
// without a glyph. The last column's header stretches, its cells (long messages, with a tip) may be
// cut.
QStringList TableFaults(const QTableWidget& table, const QList<int>& wholeColumns) {
    QStringList faults;
    const QHeaderView& header = *table.horizontalHeader();
    const auto where = [](const QString& text) { return QStringLiteral("\"%1\"").arg(text); };
    for (int column = 0; column < table.columnCount(); ++column) {
        const QString text = table.horizontalHeaderItem(column)->text();
        if (const int need = header.sectionSizeHint(column); need > header.sectionSize(column))
            faults << QStringLiteral("column header %1: cut off, %2 px in %3")
                          .arg(where(text))
                          .arg(need)
                          .arg(header.sectionSize(column));
        if (const int missing = MissingGlyphs(text, header.font()); missing > 0)
            faults << QStringLiteral("column header %1: %2 characters without a glyph")
                          .arg(where(text))
                          .arg(missing);
    }
    QStyleOptionViewItem option;
    option.initFrom(&table);
    option.font = table.font();
    const int icon = table.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &table);
    option.decorationSize = QSize(icon, icon);
    for (int row = 0; row < table.rowCount(); ++row) {
        for (int column = 0; column < table.columnCount(); ++column) {
            const QModelIndex index = table.model()->index(row, column);
            const QString text = index.data().toString();
            if (const int missing = MissingGlyphs(text, table.font()); missing > 0)
                faults << QStringLiteral("cell %1: %2 characters without a glyph")
                              .arg(where(text))
                              .arg(missing);
            if (!wholeColumns.contains(column)) continue;
            const int need = table.itemDelegateForIndex(index)->sizeHint(option, index).width();
            if (need > table.columnWidth(column))
                faults << QStringLiteral("cell %1: cut off, %2 px in %3")
                              .arg(where(text))
                              .arg(need)
                              .arg(table.columnWidth(column));
        }
    }
    return faults;
}

// What is wrong with the window's layout: each control outside it, each text cut off; and a scale
// other than the one asked for (QT_SCALE_FACTOR), which would make the other checks moot.
QStringList LayoutFaults(const QWidget& window) {
    QStringList faults;
    bool scaleOk = false;
    const double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&scaleOk);
    if (scaleOk && std::abs(window.devicePixelRatioF() - scale) > 0.001)
        faults << QStringLiteral("drawn at scale %1, not %2")
                      .arg(window.devicePixelRatioF())
                      .arg(scale);
    for (const QWidget* child : window.findChildren<QWidget*>()) {
        if (child->isWindow() || !child->isVisibleTo(&window)) continue;
        const QRect place(child->mapTo(&window, QPoint(0, 0)), child->size());
        if (!window.rect().contains(place))
            faults << Describe(*child) + QStringLiteral(": outside the window");
        if (const QString cut = TextCutOff(*child); !cut.isEmpty())
            faults << Describe(*child) + QStringLiteral(": cut off, ") + cut;
        if (const int missing = MissingGlyphs(ShownText(*child), child->font()); missing > 0)
            faults << Describe(*child) +
                          QStringLiteral(": %1 characters without a glyph").arg(missing);
    }
    return faults;
}

QStringList g_Faults;

void CheckLayout(const QWidget& window, const char* when) {
    for (const QString& fault : LayoutFaults(window))
        g_Faults << QStringLiteral("%1: %2").arg(QString::fromLatin1(when), fault);
}

// The checks themselves find what they are there for: a control past the window's edge, texts too
// long for their room (a label, a group box, a check box, a column header, a cell), a character
// with no glyph.
bool ChecksFindFaults() {
    QDialog window;
    window.setFixedSize(200, 100);
    auto* outside = new QPushButton(QStringLiteral("OK"), &window);
    outside->setGeometry(180, 80, 50, 20);
    auto* label = new QLabel(QStringLiteral("Device Version:"), &window);
    label->setGeometry(10, 10, 20, 30);
    auto* group = new QGroupBox(QStringLiteral("Device Information:"), &window);
    group->setGeometry(10, 40, 30, 40);
    // Two code points that no font has a glyph for (unassigned), beside one that every font has.
    auto* boxes = new QLabel(QStringLiteral("\u0378A\u0379"), &window);
    boxes->setGeometry(100, 10, 90, 30);
    auto* check = new QCheckBox(QStringLiteral("Reinstall or downgrade"), &window);
    check->setGeometry(100, 40, 60, 20);
    // A table whose second header and first column's cell are wider than their columns.
    auto* table = new QTableWidget(1, 2, &window);
    table->setGeometry(10, 70, 100, 28);
    table->setHorizontalHeaderLabels({QStringLiteral("A"), QStringLiteral("Already current")});
    table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("already current")));
    table->setItem(0, 1, new QTableWidgetItem(QStringLiteral("B")));
    table->setColumnWidth(0, 20);
    table->setColumnWidth(1, 20);
    window.show();
    QStringList faults = LayoutFaults(window);
    faults << TableFaults(*table, {0, 1});
    const auto found = [&](const char* what) {
        return faults.filter(QString::fromUtf8(what)).size() == 1;
    };
    return faults.size() == 7 && found("QPushButton \"OK\": outside") &&
           found("QLabel \"Device Version:\": cut off") &&
           found("QGroupBox \"Device Information:\": cut off") &&
           found("QLabel \"\u0378A\u0379\": 2 characters without a glyph") &&
           found("QCheckBox \"Reinstall or downgrade\": cut off") &&
           found("column header \"Already current\": cut off") &&
           found("cell \"already current\": cut off");
}

class PicturedDialog : public CUpdateFirmwareDlg {
  public:
    using CUpdateFirmwareDlg::CUpdateFirmwareDlg;
    void ShowState(const UpdaterState& state) override {
        CUpdateFirmwareDlg::ShowState(state);
        if (state.phase == Phase::Updating && state.progress == 12) {
            Save(grab(), "dialog-mid-update.png");
            CheckLayout(*this, "mid-update");
        }
    }
};

// The station window's pictures, one per mode: a result of each kind the mode has, and one
// accessory still under way (its "updating" or "verifying"). Each plug sets up the hub and returns
// how many end before the picture is taken, and which one is still under way then (paced slowly
// until the picture, at full speed after it).
struct Plugged {
    std::size_t ends;
    int slow;
};
struct StationCase {
    const char* name;
    Verb verb;
    Plugged (*plug)(sim::SimulatedBackend& hub);
};

const auto RELEASE = static_cast<std::uint16_t>(FIRMWARE_FILE_VERSION);

const StationCase STATION_CASES[] = {
    {"station", Verb::Install,
     [](sim::SimulatedBackend& hub) -> Plugged {
         hub.Add(sim::SimulatedAccessory(0x0095));   // updated
         hub.Add(sim::SimulatedAccessory(RELEASE));  // already current
         const int denied = hub.Add(sim::SimulatedAccessory(0x0095));
         hub.SetFaults(denied, {.refuseOpen = OpenError::AccessDenied});
         const int pulled = hub.Add(sim::SimulatedAccessory(0x0095));
         hub.SetFaults(pulled, {.unplugAtWrite = 200});  // failed
         const int slow = hub.Add(sim::SimulatedAccessory(0x0095));
         hub.SetPacing(slow, {.perReport = 2ms});
         return {4, slow};
     }},
    {"station-verify", Verb::Verify,
     [](sim::SimulatedBackend& hub) -> Plugged {
         const int verified = hub.Add(sim::SimulatedAccessory(RELEASE));
         hub.WithAccessory(verified, [](sim::SimulatedAccessory& accessory) {
             accessory.Load(g_FirmwareImage, RELEASE);
         });
         hub.Add(sim::SimulatedAccessory(RELEASE));  // differs: its flash is empty
         hub.Add(sim::SimulatedAccessory(0x0095));   // other version
         const int denied = hub.Add(sim::SimulatedAccessory(RELEASE));
         hub.SetFaults(denied, {.refuseOpen = OpenError::AccessDenied});
         const int failing = hub.Add(sim::SimulatedAccessory(RELEASE));
         hub.SetFaults(failing, {.failWrite = 4});  // failed
         const int slow = hub.Add(sim::SimulatedAccessory(RELEASE));
         hub.SetPacing(slow, {.perReport = 150ms});
         return {5, slow};
     }},
};

// The words a window of the case shows in its Result column, so that a case that misses one
// fails rather than passing unseen.
QStringList ResultWords(const QTableWidget& table) {
    QStringList words;
    for (int row = 0; row < table.rowCount(); ++row) words << table.item(row, 1)->text();
    words.removeDuplicates();
    return words;
}

void PictureStation(const StationCase& station) {
    sim::SimulatedBackend hub;
    const auto [ends, slow] = station.plug(hub);
    StationSettings settings;
    settings.verb = station.verb;
    settings.searchInterval = 50ms;
    settings.accessGrace = 100ms;
    settings.timing.replyTimeoutMs = 100;
    QTemporaryDir folder;
    StationWindow window(hub, RecordsFile::Fixed(folder.filePath("records.jsonl").toStdString()),
                         settings);
    window.show();
    const auto wait = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    for (int i = 0; i < 200 && window.Controller().State().Ended() < ends; ++i) wait(25);
    wait(300);
    const QString name = QString::fromLatin1(station.name);
    Save(window.grab(), qPrintable(name + QStringLiteral(".png")));
    CheckLayout(window, station.name);
    const auto* table = window.findChild<QTableWidget*>();
    // Every column's cells but the message's (a long text with a tip).
    for (const QString& fault : TableFaults(*table, {0, 1, 2, 3, 4}))
        g_Faults << name + QStringLiteral(": ") + fault;
    // One word per result, and the one under way.
    if (const QStringList words = ResultWords(*table); words.size() != static_cast<int>(ends) + 1)
        g_Faults << name + QStringLiteral(": results %1, not %2 different words")
                               .arg(words.join(QStringLiteral(", ")))
                               .arg(ends + 1);
    // Closed while the last one is handled: it waits for it, now at full speed.
    hub.SetPacing(slow, {});
    window.close();
    for (int i = 0; i < 800 && window.isVisible(); ++i) wait(25);
    if (window.isVisible()) g_Faults << name + QStringLiteral(": did not close by itself");
}

}  // namespace

int main(int argc, char* argv[]) {
    // In the language of the environment (LANG and the others), as the program.
    UseSystemLanguage();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    g_Folder = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    g_Folder.mkpath(QStringLiteral("."));

    if (!ChecksFindFaults()) {
        std::printf(
            "FAILED: the layout checks miss a control outside the window, a cut text or a "
            "missing glyph\n");
        return 1;
    }

    sim::SimulatedBackend backend;
    DialogTiming timing;
    timing.monitor = {.searchInterval = 50ms, .probeInterval = 20ms};
    timing.busyPause = 0ms;
    PicturedDialog dialog(backend, nullptr, timing);
    dialog.show();
    Save(dialog.grab(), "dialog-start.png");
    CheckLayout(dialog, "at start");

    backend.Add(sim::SimulatedAccessory(0x0095));
    QEventLoop wait;
    QTimer::singleShot(400, &wait, &QEventLoop::quit);
    wait.exec();
    Save(dialog.grab(), "dialog-accessory.png");
    CheckLayout(dialog, "accessory shown");

    test::ModalCatcher catcher([&](QDialog& box) {
        const bool about = box.windowTitle() == QString::fromUtf8(Translate("About"));
        Save(Over(dialog, box), about ? "about.png" : "dialog-success.png");
        CheckLayout(box, about ? "About box" : "success box");
    });
    dialog.OnBnClickedUpdate();
    dialog.findChild<QAction*>("about")->trigger();
    for (const StationCase& station : STATION_CASES) PictureStation(station);
    for (const QString& fault : g_Faults) std::printf("FAILED: %s\n", qPrintable(fault));
    return catcher.texts.size() == 1 && catcher.others.size() == 1 && g_Faults.isEmpty() ? 0 : 1;
}
