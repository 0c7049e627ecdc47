/*
 * Shows a station's work as a table with one row per accessory, with counters, a status line and
 * an export. Events arrive on the station's threads; Listener queues them, and RunPostedTasks
 * hands them to Show on the window's thread, so widgets are touched there only. Rows are built
 * from the events, while counters and status are read afresh from the controller's state. Closing
 * takes two passes: the first close request only asks the controller to end, and the window goes
 * once the Stopped event has come.
 */
#include "qt/StationWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "control/Catalog.h"
#include "control/Language.h"
#include "control/Outcomes.h"
#include "control/RecordsExport.h"
#include "control/Texts.h"
#include "device/UsbPort.h"
#include "qt/AppIcon.h"
#include "qt/StationTexts.h"
#include "update/FirmwareRelease.h"

namespace tarnwick {
namespace {

namespace texts = station_texts;

// One of the window's texts (StationTexts.h), in the user's language.
QString Text(const char* text) {
    return QString::fromUtf8(Translate(text));
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// The order is shared by the header labels and by the cells in AddRow; COLUMNS comes last because
// its value is the number of columns.
enum Column { ACCESSORY, RESULT, FROM, TO, PROGRESS, MESSAGE, COLUMNS };

// The progress cell's value, 0 to 100; its text is what a screen reader reads.
constexpr int PERCENT_ROLE = Qt::UserRole;

// How a result looks: never colour alone, an icon goes with each word.
struct Look {
    QStyle::StandardPixmap icon;
    QColor text;
    QColor background;
};

// Text and background are given as a pair, so neither is combined with a colour of the user's
// theme. An exit code without a case of its own looks like a failure.
Look LookOf(int exitCode) {
    switch (exitCode) {
        case EXIT_DONE:
            return {QStyle::SP_DialogApplyButton, QColor(0x14, 0x5a, 0x26),
                    QColor(0xdd, 0xf2, 0xe1)};
        case EXIT_NOTHING_TO_DO:
            return {QStyle::SP_MessageBoxInformation, QColor(0x1d, 0x3f, 0x6e),
                    QColor(0xe1, 0xea, 0xf5)};
        case EXIT_NO_ACCESS:
            return {QStyle::SP_MessageBoxWarning, QColor(0x6b, 0x45, 0x00),
                    QColor(0xfb, 0xed, 0xc8)};
        default:
            return {QStyle::SP_MessageBoxCritical, QColor(0x8a, 0x12, 0x12),
                    QColor(0xf8, 0xdc, 0xdc)};
    }
}

// A bar in the progress cell, its text (such as "48 %") on it.
class ProgressDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Paints in two passes: first the ordinary cell without text, which keeps the row's colour and
    // selection, then a progress bar inset by 3 pixels so that the cell shows around it.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // The bar draws the text itself; left here, it would be drawn a second time underneath.
        background.text.clear();
        QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
        QStyleOptionProgressBar bar;
        bar.rect = option.rect.adjusted(3, 3, -3, -3);
        bar.minimum = 0;
        bar.maximum = 100;
        bar.progress = index.data(PERCENT_ROLE).toInt();
        bar.text = index.data(Qt::DisplayRole).toString();
        bar.textVisible = true;
        bar.textAlignment = Qt::AlignCenter;
        bar.state = option.state | QStyle::State_Horizontal;
        bar.palette = option.palette;
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
    }
};

// No version gives an empty string, which leaves the cell blank.
QString VersionText(const std::optional<std::uint32_t>& version) {
    return version ? Text(FormatVersion(*version)) : QString();
}

// A field or label set only when its text changes: an idle window redraws nothing.
template <typename Widget>
void SetText(Widget& widget, const QString& text) {
    if (widget.text() != text) widget.setText(text);
}

// Hours and minutes: the field changes (and is redrawn) once a minute.
QString Elapsed(std::chrono::steady_clock::duration elapsed) {
    // The cast drops the seconds and the hours do not wrap at a day: 3725 s is 62 minutes, shown
    // as "1:02", and 26 hours are shown as "26:00".
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(elapsed).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes / 60),
                  static_cast<long long>(minutes % 60));
    return Text(text);
}

}  // namespace

// Hands the station's events to the window's thread. Kept apart from the window, so that the
// station's threads never use the window's virtual table while it is built or destroyed.
class StationWindow::Listener final : public StationListener {
  public:
    explicit Listener(StationWindow& window) : m_Window(window) {}

    void OnStationEvent(const StationEvent& event) override {
        // The port is looked up here, off the window's thread.
        std::string port = event.kind == StationEvent::Kind::Taken ? UsbPortOf(event.path) : "";
        StationWindow* window = &m_Window;
        // The task holds its own copies of the event and the port, since it runs after this call
        // has returned. The queued call finds RunPostedTasks by its name at run time, so the
        // string must change with the method, which must stay invokable.
        if (m_Window.m_PostedTasks.Push(
                [window, event, port = std::move(port)] { window->Show(event, port); }))
            QMetaObject::invokeMethod(window, "RunPostedTasks", Qt::QueuedConnection);
    }

  private:
    // Stays valid for the listener's whole life, because the window owns the listener.
    StationWindow& m_Window;
};

StationWindow::StationWindow(HidBackend& backend, RecordsFile records, StationSettings settings,
                             QWidget* parent)
    : QWidget(parent),
      m_Listener(std::make_unique<Listener>(*this)),
      m_Records(std::move(records)) {
    // Made before the controls are set: checking m_ModeUpdate below runs OnModeChanged, which
    // calls the controller.
    m_Controller = std::make_unique<StationController>(backend, *m_Listener, settings, &m_Records);
    BuildControls();
    (settings.verb == Verb::Verify ? m_ModeVerify : m_ModeUpdate)->setChecked(true);
    // A change made by setChecked does not emit clicked, so the question in OnForceClicked is not
    // asked for a flag that came with the settings.
    m_Force->setChecked(settings.force);
    m_Force->setEnabled(settings.verb == Verb::Install);
    // Needed when the window starts in verify mode: m_ModeUpdate is then never toggled, so
    // OnModeChanged has not filled the counters and the status.
    ShowCounts();
    ShowStatus();
    // Comes after the controls are built. Events that come in at once wait in the queue until the
    // event loop runs, so Show never meets a half-built window.
    m_Controller->Start();
    m_Clock->start();
}

StationWindow::~StationWindow() {
    // What the station still tells goes nowhere; it ends before the window's parts go.
    m_PostedTasks.Close();
    // Ended here in the body, while the listener and the records that the controller was given
    // still exist, whatever the order of the members.
    m_Controller.reset();
}

// Runs once, before any of the Show methods, which use these widgets without checking for null.
// The widgets belong to their Qt parents and are deleted with the window.
void StationWindow::BuildControls() {
    setWindowTitle(Text(WindowCaption()) + Text(texts::TITLE_SUFFIX));
    setWindowIcon(AppIcon());
    auto* layout = new QVBoxLayout(this);

    // The mode, the force flag and the export.
    auto* top = new QHBoxLayout;
    auto* mode = new QGroupBox(Text(texts::MODE), this);
    auto* modeLayout = new QHBoxLayout(mode);
    m_ModeUpdate = new QRadioButton(Text(texts::MODE_UPDATE), mode);
    m_ModeVerify = new QRadioButton(Text(texts::MODE_VERIFY), mode);
    modeLayout->addWidget(m_ModeUpdate);
    modeLayout->addWidget(m_ModeVerify);
    top->addWidget(mode);
    m_Force = new QCheckBox(Text(texts::FORCE), this);
    top->addWidget(m_Force);
    top->addStretch();
    m_Export = new QPushButton(Text(texts::EXPORT), this);
    m_Export->setAutoDefault(false);
    top->addWidget(m_Export);
    layout->addLayout(top);
    // Radio buttons with the same parent exclude each other, so a change of mode always toggles
    // this one. Connecting the other as well would run OnModeChanged twice for each change.
    connect(m_ModeUpdate, &QRadioButton::toggled, this, [this] { OnModeChanged(); });
    // Connected to clicked and not to toggled, so that only the user's own click asks the
    // question; the setChecked(false) after a refusal does not come back here.
    connect(m_Force, &QCheckBox::clicked, this, [this](bool checked) { OnForceClicked(checked); });
    connect(m_Export, &QPushButton::clicked, this, [this] { OnExport(); });

    // The counters: each number in a read-only field named after its label, which a screen
    // reader reads with its text.
    auto* counters = new QHBoxLayout;
    // Adds a label and its field to the row and returns the field. labelOut is passed only for the
    // two counters whose label changes with the mode, so that ShowCounts can rename them.
    const auto counter = [&](const char* name, QLabel** labelOut) {
        auto* label = new QLabel(Text(name), this);
        auto* field = new QLineEdit(this);
        field->setReadOnly(true);
        field->setAlignment(Qt::AlignRight);
        field->setAccessibleName(Text(name));
        field->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("000:00:00")) + 16);
        label->setBuddy(field);
        counters->addWidget(label);
        counters->addWidget(field);
        counters->addSpacing(12);
        if (labelOut != nullptr) *labelOut = label;
        return field;
    };
    m_Done = counter(texts::COUNT_UPDATED, &m_DoneLabel);
    m_Nothing = counter(texts::COUNT_CURRENT, &m_NothingLabel);
    m_Failed = counter(texts::COUNT_FAILED, nullptr);
    m_PerHour = counter(texts::PER_HOUR, nullptr);
    m_SinceStart = counter(texts::SINCE_START, nullptr);
    counters->addStretch();
    layout->addLayout(counters);

    // The status: watching, a record that cannot be written, waiting to close.
    auto* status = new QHBoxLayout;
    m_StatusIcon = new QLabel(this);
    m_Status = new QLabel(this);
    m_Status->setWordWrap(true);
    m_Status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status->addWidget(m_StatusIcon);
    status->addWidget(m_Status, 1);
    layout->addLayout(status);

    m_Table = new QTableWidget(0, COLUMNS, this);
    m_Table->setAccessibleName(Text(texts::TABLE));
    m_Table->setHorizontalHeaderLabels({Text(texts::COLUMN_ACCESSORY), Text(texts::COLUMN_RESULT),
                                        Text(texts::COLUMN_FROM), Text(texts::COLUMN_TO),
                                        Text(texts::COLUMN_PROGRESS), Text(texts::COLUMN_MESSAGE)});
    m_Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_Table->verticalHeader()->setVisible(false);
    m_Table->horizontalHeader()->setStretchLastSection(true);
    // The view does not take ownership of a delegate; the table is its parent so that it is
    // deleted with the table.
    m_Table->setItemDelegateForColumn(PROGRESS, new ProgressDelegate(m_Table));
    // Each column as wide as its header and the widest text it will hold, in the user's language.
    const QFontMetrics metrics = fontMetrics();
    const auto widest = [&](std::initializer_list<QString> shown) {
        int width = 0;
        for (const QString& text : shown) width = std::max(width, metrics.horizontalAdvance(text));
        return width;
    };
    const auto header = [&](int column) {
        return m_Table->horizontalHeader()->sectionSizeHint(column);
    };
    // Measured with a sample path and port put into the translated pattern; a longer name is still
    // readable in full in the cell's tooltip.
    m_Table->setColumnWidth(
        ACCESSORY,
        std::max(header(ACCESSORY),
                 widest({Text(texts::USB_PORT)
                             .arg(QStringLiteral("/dev/hidraw10"), QStringLiteral("1-10.4"))}) +
                     24));
    // The result words are looked up in the same catalog that ShowEnded passes to DescribeOutcome.
    // A new, longer word has to join the list below, or its column may be too narrow for it.
    const auto word = [](const char* english) {
        return QString::fromUtf8(UserCatalog().Translate(english));
    };
    const int icon = style()->pixelMetric(QStyle::PM_SmallIconSize);
    m_Table->setColumnWidth(
        RESULT, std::max(header(RESULT),
                         widest({Text(texts::UPDATING), Text(texts::VERIFYING), word("updated"),
                                 word("already current"), word("failed"), word("no access"),
                                 word("verified"), word("differs"), word("other version")}) +
                             icon + 32));
    const int version = widest({Text(FormatVersion(0xFF95))}) + 24;
    m_Table->setColumnWidth(FROM, std::max(header(FROM), version));
    m_Table->setColumnWidth(TO, std::max(header(TO), version));
    // Three times the width of the longest text, so that the bar can be seen on both sides of it.
    m_Table->setColumnWidth(
        PROGRESS,
        std::max(header(PROGRESS), metrics.horizontalAdvance(QStringLiteral("100 %")) * 3));
    layout->addWidget(m_Table, 1);

    m_RecordsWhere = new QLabel(this);
    m_RecordsWhere->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_RecordsWhere);

    // The counters that run with time, looked at once a second.
    m_Clock = new QTimer(this);
    m_Clock->setInterval(1000);
    connect(m_Clock, &QTimer::timeout, this, [this] { ShowCounts(); });

    // The first size follows the font: with an "x" of 7 pixels and lines of 15, it is 910 by 450.
    resize(metrics.horizontalAdvance(QLatin1Char('x')) * 130, metrics.height() * 30);
}

void StationWindow::RunPostedTasks() {
    m_PostedTasks.RunAll();
}

// Runs on the window's thread. An event's index serves as the table row and as the position in
// m_Rows, so Taken has to come before any other event about the same accessory.
void StationWindow::Show(const StationEvent& event, const std::string& port) {
    using Kind = StationEvent::Kind;
    const int row = static_cast<int>(event.index);
    // An index without a row would make item() return null below, so such an event changes no
    // cell; Ended still refreshes the counters and the status.
    const bool known = event.index < m_Rows.size();
    switch (event.kind) {
        case Kind::Taken:
            AddRow(event, port);
            break;
        case Kind::Identified:
            if (known) m_Table->item(row, FROM)->setText(Text(FormatVersion(event.engine.version)));
            break;
        case Kind::Progress:
            if (known) ShowProgress(row, event.engine.step, event.engine.steps);
            break;
        case Kind::Ended:
            if (known) ShowEnded(row, event);
            ShowCounts();
            ShowStatus();
            break;
        // The record was written after the result was shown: setting the flag makes ShowMessage
        // drop the note that it was not recorded.
        case Kind::Recorded:
            if (known) {
                m_Rows[event.index].recorded = true;
                ShowMessage(row);
            }
            break;
        case Kind::RecordsFailed:
        case Kind::RecordsWritten:
        case Kind::Closing:
            ShowStatus();
            break;
        case Kind::Stopped:
            OnStopped();
            break;
    }
}

// Appends at the end, while later events address the row by event.index. The two agree only as
// long as Taken events come with the indices 0, 1, 2 and so on, and the table is never sorted and
// loses no row.
void StationWindow::AddRow(const StationEvent& event, const std::string& port) {
    const int row = m_Table->rowCount();
    m_Table->insertRow(row);
    // Grows to hold the index and never shrinks: index 4 with four entries gives five.
    m_Rows.resize(std::max<std::size_t>(m_Rows.size(), event.index + 1));
    m_Rows[event.index] = {.verb = event.verb};
    const QString path = Text(event.path);
    const QString accessory = port.empty() ? path : Text(texts::USB_PORT).arg(path, Text(port));
    const QString result = Text(event.verb == Verb::Verify ? texts::VERIFYING : texts::UPDATING);
    const QString cells[COLUMNS] = {accessory, result, {}, {}, {}, {}};
    // Every column gets an item, even an empty one, because the other methods use item() without a
    // null check.
    for (int column = 0; column < COLUMNS; ++column)
        m_Table->setItem(row, column, new QTableWidgetItem(cells[column]));
    m_Table->item(row, ACCESSORY)->setToolTip(accessory);
    m_Table->item(row, RESULT)->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    ShowProgress(row, 0, ProgressSteps(event.verb));
    m_Table->scrollToItem(m_Table->item(row, ACCESSORY));
}

void StationWindow::ShowProgress(int row, int step, int steps) {
    // Rounds down, so 100 appears only when the last step is reached: step 13 of 27 is 1300 / 27,
    // shown as 48. Zero steps count as 0 percent instead of dividing by zero.
    const int percent = steps > 0 ? step * 100 / steps : 0;
    QTableWidgetItem* item = m_Table->item(row, PROGRESS);
    item->setData(PERCENT_ROLE, percent);
    item->setText(QStringLiteral("%1 %").arg(percent));
}

// Turns the outcome into the row's final look: word, icon, colours, versions and message. The row
// must exist already; Show checks that.
void StationWindow::ShowEnded(int row, const StationEvent& event) {
    const EngineEvent& record = event.engine;
    // The word and the message in the user's language (the records keep them in English).
    const OutcomeEntry entry = DescribeOutcome(record.outcome, UserCatalog());
    const Look look = LookOf(entry.exitCode);
    QTableWidgetItem* result = m_Table->item(row, RESULT);
    result->setText(QString::fromUtf8(entry.word));
    result->setIcon(style()->standardIcon(look.icon));
    for (int column = 0; column < COLUMNS; ++column) {
        m_Table->item(row, column)->setForeground(look.text);
        m_Table->item(row, column)->setBackground(look.background);
    }
    // Replaces what Identified wrote with the version kept in the result, or clears the cell when
    // the result has none.
    m_Table->item(row, FROM)->setText(VersionText(record.from));
    m_Table->item(row, TO)->setText(VersionText(record.to));
    // One step of one fills the bar. With any other result it stays at the last progress shown,
    // which tells how far the work got.
    if (entry.exitCode == EXIT_DONE) ShowProgress(row, 1, 1);
    Row& kept = m_Rows[event.index];
    kept.message = entry.message.text;
    // The cell shows the message on one line; the tooltip set below keeps its line breaks.
    std::replace(kept.message.begin(), kept.message.end(), '\n', ' ');
    kept.ended = true;
    kept.recorded = event.recorded;
    ShowMessage(row);
    m_Table->item(row, MESSAGE)->setToolTip(Text(entry.message.text));
}

// Called both when a result comes and when its record is written later. Before the result there is
// no message, so it leaves the cell alone.
void StationWindow::ShowMessage(int row) {
    const Row& kept = m_Rows[static_cast<std::size_t>(row)];
    if (!kept.ended) return;
    const QString message = Text(kept.message);
    m_Table->item(row, MESSAGE)
        ->setText(kept.recorded ? message : Text(texts::NOT_RECORDED).arg(message));
}

// Runs on each tick of the clock, after each result and on a change of mode. It works on one local
// state, so that the numbers shown together belong together.
void StationWindow::ShowCounts() {
    const StationState state = m_Controller->State();
    const bool verify = m_ModeVerify->isChecked();
    // The counts are kept per verb, so switching the mode shows the other set and loses nothing.
    const StationCounts& counts = state.Counts(verify ? Verb::Verify : Verb::Install);
    const char* done = verify ? texts::COUNT_VERIFIED : texts::COUNT_UPDATED;
    const char* nothing = verify ? texts::COUNT_OTHER : texts::COUNT_CURRENT;
    SetText(*m_DoneLabel, Text(done));
    // The accessible name has to follow the label, or a screen reader would read the number under
    // the other mode's name.
    m_Done->setAccessibleName(Text(done));
    SetText(*m_NothingLabel, Text(nothing));
    m_Nothing->setAccessibleName(Text(nothing));
    SetText(*m_Done, QString::number(counts.done));
    SetText(*m_Nothing, QString::number(counts.nothing));
    SetText(*m_Failed, QString::number(counts.failed));
    const auto elapsed = std::chrono::steady_clock::now() - state.since;
    SetText(*m_PerHour, QString::number(AccessoriesPerHour(state.Ended(), elapsed), 'f', 0));
    SetText(*m_SinceStart, Elapsed(elapsed));
    // The file is asked for with the current time on each call, so the line follows if the records
    // move on to another file.
    SetText(*m_RecordsWhere,
            Text(texts::RECORDS_FILE)
                .arg(Text(m_Records.FileAt(std::chrono::system_clock::now()).string())));
}

// Picks one text by priority: work still under way after a close request, then a records problem,
// then plain watching. While the window waits to close, a records problem is therefore not shown
// here.
void StationWindow::ShowStatus() {
    const StationState state = m_Controller->State();
    QString text;
    QStyle::StandardPixmap icon = QStyle::SP_MessageBoxInformation;
    if (m_CloseAsked && state.underWay > 0) {
        text = Text(texts::WAITING_TO_CLOSE).arg(state.underWay);
    } else if (!state.recordsProblem.empty()) {
        text = Text(texts::RECORDS_STOPPED).arg(Text(state.recordsProblem));
        icon = QStyle::SP_MessageBoxCritical;
    } else {
        text = Text(texts::WATCHING);
        if (m_ModeVerify->isChecked()) text += QLatin1Char(' ') + Text(texts::VERIFYING_NOTE);
    }
    const int size = style()->pixelMetric(QStyle::PM_SmallIconSize);
    m_StatusIcon->setPixmap(style()->standardIcon(icon).pixmap(size, size));
    SetText(*m_Status, text);
    // The colour is set on every call, taken from the application's palette when there is no
    // problem; otherwise the label would stay red after the problem had gone.
    QPalette palette = m_Status->palette();
    palette.setColor(QPalette::WindowText,
                     icon == QStyle::SP_MessageBoxCritical
                         ? LookOf(EXIT_UPDATE_FAILED).text
                         : QApplication::palette().color(QPalette::WindowText));
    m_Status->setPalette(palette);
}

void StationWindow::OnModeChanged() {
    const Verb verb = m_ModeVerify->isChecked() ? Verb::Verify : Verb::Install;
    m_Controller->SetVerb(verb);
    // The tick itself is kept in verify mode, so it is there again on return. Once closing has
    // been asked for, the box stays disabled.
    m_Force->setEnabled(verb == Verb::Install && !m_CloseAsked);
    ShowCounts();
    ShowStatus();
}

// The box has already changed when clicked arrives. Turning force on needs a Yes; turning it off
// goes straight to the controller.
void StationWindow::OnForceClicked(bool checked) {
    if (checked) {
        QMessageBox box(QMessageBox::Question, Text(texts::FORCE_CAPTION),
                        Text(texts::FORCE_QUESTION).arg(Text(FormatVersion(FIRMWARE_FILE_VERSION))),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::No);
        // Anything but Yes, Escape included, takes the tick back. The controller has not been told
        // of it yet, so there is nothing to undo there.
        if (box.exec() != QMessageBox::Yes) {
            m_Force->setChecked(false);
            return;
        }
    }
    m_Controller->SetForce(checked);
}

// Returns an empty string on success and the error text otherwise. The name's ending alone picks
// the format, in either case of letters: "run.CSV" becomes CSV, and any name without that ending
// becomes JSON Lines.
QString StationWindow::ExportTo(const QString& file) {
    const std::vector<EngineEvent> results = m_Controller->Results();
    const bool csv = file.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
    const std::string text = csv ? RecordsCsv(results) : RecordsJsonLines(results);
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed export
    // leaves an existing file of that name as it was.
    QSaveFile saved(file);
    if (!saved.open(QIODevice::WriteOnly) ||
        saved.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !saved.commit())
        return saved.errorString();
    return {};
}

void StationWindow::OnExport() {
    const QString csv = Text(texts::EXPORT_CSV);
    const QString jsonLines = Text(texts::EXPORT_JSON_LINES);
    // Passed in as the filter selected first; on return it holds the one the user chose.
    QString filter = csv;
    const QString name =
        QStringLiteral("records-%1.csv").arg(QDate::currentDate().toString(Qt::ISODate));
    QString file = QFileDialog::getSaveFileName(this, Text(texts::EXPORT_CAPTION), name,
                                                csv + QStringLiteral(";;") + jsonLines, &filter);
    if (file.isEmpty()) return;
    const bool wantsCsv = filter == csv;
    if (!file.contains(QLatin1Char('.')))
        file += wantsCsv ? QStringLiteral(".csv") : QStringLiteral(".jsonl");
    const QString problem = ExportTo(file);
    if (!problem.isEmpty())
        QMessageBox::warning(this, Text(texts::EXPORT_CAPTION),
                             Text(texts::EXPORT_FAILED).arg(file, problem));
}

// The first request is refused and passed on to the controller; later ones only refresh the
// status. After the Stopped event the close is accepted, so no accessory is left in the middle of
// its work.
void StationWindow::closeEvent(QCloseEvent* event) {
    if (m_Stopped) {
        event->accept();
        return;
    }
    event->ignore();
    if (!m_CloseAsked) {
        m_CloseAsked = true;
        m_ModeUpdate->setEnabled(false);
        m_ModeVerify->setEnabled(false);
        m_Force->setEnabled(false);
        m_Controller->Close();
    }
    ShowStatus();
}

void StationWindow::OnStopped() {
    // Set before anything else here, because close() at the end is accepted only with this flag.
    m_Stopped = true;
    m_Clock->stop();
    // A last reading after the clock has stopped, so the final counts stay on show.
    ShowCounts();
    ShowStatus();
    const StationState state = m_Controller->State();
    // The last chance to keep results that never reached the records file: the export reads them
    // from the controller, which lives until the window is destroyed.
    if (state.unrecorded > 0) {
        QMessageBox box(QMessageBox::Warning, Text(texts::UNRECORDED_CAPTION),
                        Text(texts::UNRECORDED_TEXT).arg(state.unrecorded),
                        QMessageBox::Save | QMessageBox::Discard, this);
        box.setDefaultButton(QMessageBox::Save);
        if (box.exec() == QMessageBox::Save) OnExport();
    }
    // When the station stops without a close request, the window stays open with its results, and
    // the next request closes it at once.
    if (m_CloseAsked) close();
}

}  // namespace tarnwick
