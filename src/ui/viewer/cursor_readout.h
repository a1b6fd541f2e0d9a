#pragma once

// The "Cursor Readout" view: a playback timeline driving the main cursor,
// the title with the station and the CSV / PNG / PDF buttons, the analog
// table (Channel, Instant, Pk+, Pk−, RMS, Mag (fund.), Angle; in A/B mode
// the instant, RMS and angle at A and at B with their differences), the
// digital grid in rows of eight and the date/time footer.
//
// The view holds no cursor state: the page hands it the measurements and the
// cursor values with `setData` and hears about moves through the signals.
// Exports go through the injected save function; without one they are off.

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/comtrade/recording.h"
#include "core/viewer/readout.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QGridLayout;
class QWidget;

namespace velmor::ui {

class PlaybackTimeline;

class CursorReadout : public QWidget {
    Q_OBJECT
public:
    // Offers bytes to the user under a suggested name with a filter name
    // ("CSV file", "PNG image", "PDF document"); the page connects it to the
    // frame's save routine.
    using SaveFunction = std::function<void(const QString& suggestedName, const QByteArray& bytes,
                                            const QString& filterName)>;

    struct Data {
        std::shared_ptr<const comtrade::Recording> recording;
        std::optional<double> cursorTime;
        viewer::MainCursorMeasurements measurements;
        std::vector<viewer::DigitalState> digitalStates;
        std::optional<double> cursorA;
        std::optional<double> cursorB;
        bool dualCursorMode = false;
        // In A/B mode the table and the digital grid read cursors A and B.
        viewer::PointMeasurements atA;
        viewer::PointMeasurements atB;
        std::vector<viewer::DigitalState> digitalStatesA;
        std::vector<viewer::DigitalState> digitalStatesB;
        std::optional<double> timeReferenceMs;
        std::map<int, std::string> channelRenames;
    };

    explicit CursorReadout(QWidget* parent = nullptr);
    ~CursorReadout() override;

    void setData(Data data);
    const Data& data() const { return m_data; }
    void setSaveFunction(SaveFunction save) { m_save = std::move(save); }

    // The export actions behind the buttons (no-ops without a main cursor).
    void exportCsv();
    void exportPng();
    void exportPdf();

    // The block that is captured and printed (timeline and buttons hidden).
    QImage renderExportImage();

    PlaybackTimeline* timeline() const { return m_timeline; }
    QTableWidget* analogTable() const { return m_table; }
    QWidget* digitalGrid() const { return m_digitalBox; }
    QLabel* footerLabel() const { return m_footer; }
    QPushButton* csvButton() const { return m_csv; }
    QPushButton* pngButton() const { return m_png; }
    QPushButton* pdfButton() const { return m_pdf; }
    QPushButton* jumpAButton() const { return m_jumpA; }
    QPushButton* jumpBButton() const { return m_jumpB; }

signals:
    void cursorTimeRequested(double timeMs);
    void cursorARequested(double timeMs);
    void cursorBRequested(double timeMs);
    // A diagnostic line for the console ("Readout export failed: ...").
    void diagnostic(const QString& line);

private:
    void rebuild();
    void rebuildTable();
    void rebuildDigital();
    void updateTimeline();
    void setExportEnabled();
    // A/B mode with cursor A or B set: the table shows A, B and Δ columns.
    bool readsAB() const;
    void setTableColumns(bool ab);
    void fillRow(int row, const QStringList& cells, const QString& toolTip);

    Data m_data;
    SaveFunction m_save;
    bool m_exporting = false;
    PlaybackTimeline* m_timeline;
    QWidget* m_jumpRow;
    QPushButton* m_jumpA;
    QPushButton* m_jumpB;
    QWidget* m_buttons;
    QLabel* m_title;
    QPushButton* m_csv;
    QPushButton* m_png;
    QPushButton* m_pdf;
    QWidget* m_block;
    QTableWidget* m_table;
    QWidget* m_digitalBox;
    QGridLayout* m_digitalGrid;
    std::vector<QLabel*> m_digitalCells;  // reused while the channel count stays
    QLabel* m_footer;
    bool m_abColumns = false;
};

}  // namespace velmor::ui
