// libtarnwick-station-reader.so: a Qt generic plugin that the end-to-end test loads into the real
// tarnwick-updater --station (QT_QPA_GENERIC_PLUGINS=tarnwick-station-reader:FILE, its folder's
// generic/ on QT_PLUGIN_PATH) to read the station window from inside the program as a screen
// reader does, through Qt's accessibility interfaces: every 50 ms it walks the visible windows'
// accessible objects and, when what they say has changed, appends one JSON line to FILE:
//   {"title": the window's title, "fields": {accessible name: value or description, for each
//    object that has both}, "tables": {accessible name: [[each cell's text, by column]...]},
//    "modal": the title of a modal window, or ""}
// (one line per visible window that holds a table, or {"title":null} when there is none). When
// FILE.close appears, it closes that window once, as the close box does.
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWidget>

namespace {

// What a screen reader reads as an object's value: its value, else its description.
QString ValueOf(QAccessibleInterface* object) {
    const QString value = object->text(QAccessible::Value);
    return value.isEmpty() ? object->text(QAccessible::Description) : value;
}

// The rows of a table, each cell's text as a screen reader reads it.
QJsonArray Rows(QAccessibleTableInterface* table) {
    QJsonArray rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        QJsonArray cells;
        for (int column = 0; column < table->columnCount(); ++column) {
            QAccessibleInterface* cell = table->cellAt(row, column);
            cells.append(cell != nullptr ? cell->text(QAccessible::Name) : QString());
        }
        rows.append(cells);
    }
    return rows;
}

void Walk(QAccessibleInterface* object, QJsonObject& fields, QJsonObject& tables) {
    if (object == nullptr || object->state().invisible) return;
    const QString name = object->text(QAccessible::Name);
    if (QAccessibleTableInterface* table = object->tableInterface()) {
        tables.insert(name, Rows(table));
        return;
    }
    const QString value = ValueOf(object);
    if (!name.isEmpty() && !value.isEmpty()) fields.insert(name, value);
    for (int i = 0; i < object->childCount(); ++i) Walk(object->child(i), fields, tables);
}

class StationReader : public QObject {
  public:
    explicit StationReader(const QString& file) : m_Out(file), m_CloseRequest(file + ".close") {
        m_Out.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
        m_Timer.setInterval(50);
        connect(&m_Timer, &QTimer::timeout, this, &StationReader::Read);
        m_Timer.start();
    }

  private:
    void Read() {
        QWidget* window = nullptr;
        QJsonObject state{{QStringLiteral("title"), QJsonValue()}};
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible() || top->isModal()) continue;
            QJsonObject fields;
            QJsonObject tables;
            Walk(QAccessible::queryAccessibleInterface(top), fields, tables);
            if (tables.isEmpty()) continue;
            window = top;
            QWidget* modal = QApplication::activeModalWidget();
            state = {
                {QStringLiteral("title"), top->windowTitle()},
                {QStringLiteral("fields"), fields},
                {QStringLiteral("tables"), tables},
                {QStringLiteral("modal"), modal != nullptr ? modal->windowTitle() : QString()}};
            break;
        }
        const QByteArray line = QJsonDocument(state).toJson(QJsonDocument::Compact) + '\n';
        if (line != m_Last) {
            m_Out.write(line);
            m_Last = line;
        }
        if (window != nullptr && !m_Closed && QFile::exists(m_CloseRequest)) {
            m_Closed = true;
            window->close();
        }
    }

    QFile m_Out;
    QString m_CloseRequest;
    QByteArray m_Last;
    bool m_Closed = false;
    QTimer m_Timer;
};

}  // namespace

class StationReaderPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "StationReader.json")

  public:
    // key: the plugin's name as QT_QPA_GENERIC_PLUGINS gives it; output: what follows its colon,
    // the file that the readings go to.
    QObject* create(const QString& key, const QString& output) override {
        if (key.compare(QLatin1String("tarnwick-station-reader"), Qt::CaseInsensitive) != 0 ||
            output.isEmpty())
            return nullptr;
        return new StationReader(output);
    }
};

#include "StationReader.moc"
