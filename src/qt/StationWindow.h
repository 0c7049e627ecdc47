// The station window (tarnwick-updater --station): every accessory on the bench at a glance, one
// row per plug-in, with the counters, the mode, the force flag and the export. It shows what the
// station controller in the core tells it, on its own thread; the controller does the work.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "control/RecordsFile.h"
#include "control/StationController.h"
#include "control/TaskQueue.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTimer;

namespace tarnwick {

class StationWindow : public QWidget {
    Q_OBJECT

  public:
    // backend: reaches the accessories. records: where each result's record goes. The station
    // starts at once.
    StationWindow(HidBackend& backend, RecordsFile records, StationSettings settings = {},
                  QWidget* parent = nullptr);
    ~StationWindow() override;

    StationController& Controller() { return *m_Controller; }

    // Saves this run's results to file: CSV when its name ends in .csv, else JSON Lines. Returns
    // an empty text, or why it could not.
    QString ExportTo(const QString& file);

  protected:
    // Closing never cuts an accessory short: while some are handled the window stays up, says so,
    // and closes by itself once they end.
    void closeEvent(QCloseEvent* event) override;

  private:
    struct Row {
        Verb verb = Verb::Install;
        std::string message{};  // the result's message on one line; empty while handled
        bool ended = false;
        bool recorded = false;
    };

    void BuildControls();
    // Runs what the station's threads posted, in order.
    Q_INVOKABLE void RunPostedTasks();
    void Show(const StationEvent& event, const std::string& port);
    void AddRow(const StationEvent& event, const std::string& port);
    void ShowProgress(int row, int step, int steps);
    void ShowEnded(int row, const StationEvent& event);
    void ShowMessage(int row);
    void ShowCounts();
    void ShowStatus();
    void OnModeChanged();
    void OnForceClicked(bool checked);
    void OnExport();
    void OnStopped();

    class Listener;
    std::unique_ptr<Listener> m_Listener;
    TaskQueue m_PostedTasks;
    RecordsFile m_Records;
    std::vector<Row> m_Rows;  // by the accessory's index, which is its row
    bool m_CloseAsked = false;
    bool m_Stopped = false;

    QRadioButton* m_ModeUpdate = nullptr;
    QRadioButton* m_ModeVerify = nullptr;
    QCheckBox* m_Force = nullptr;
    QPushButton* m_Export = nullptr;
    QLabel* m_DoneLabel = nullptr;
    QLabel* m_NothingLabel = nullptr;
    QLineEdit* m_Done = nullptr;
    QLineEdit* m_Nothing = nullptr;
    QLineEdit* m_Failed = nullptr;
    QLineEdit* m_PerHour = nullptr;
    QLineEdit* m_SinceStart = nullptr;
    QLabel* m_StatusIcon = nullptr;
    QLabel* m_Status = nullptr;
    QLabel* m_RecordsWhere = nullptr;
    QTableWidget* m_Table = nullptr;
    QTimer* m_Clock = nullptr;
    std::unique_ptr<StationController> m_Controller;  // last: it ends before what it tells
};

}  // namespace tarnwick
