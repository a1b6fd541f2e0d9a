#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "core/viewer/sequence_of_events.h"

class QLabel;
class QPushButton;
class QTableView;

namespace velmor::ui {

class EventRowsModel;

// The sequence of events of a recording: title and count, "Copy", "CSV",
// "PNG", "PDF", the idle-channel toggle, "Filter channels", the event table
// and the trigger footer. The transitions are found off the UI thread; the
// table is a model/view, so ten thousand rows stay fluid.
class SequenceOfEventsView : public QWidget {
    Q_OBJECT
public:
    using SaveFunction = std::function<void(const QString& suggestedName, const QByteArray& bytes,
                                            const QString& filterName)>;
    explicit SequenceOfEventsView(QWidget* parent = nullptr);
    ~SequenceOfEventsView() override;

    void setSaveFunction(SaveFunction save) { m_save = std::move(save); }
    // Builds the list for a new recording (nothing: empties the view).
    void setRecording(std::shared_ptr<const velmor::comtrade::Recording> recording);
    // The channels listed (empty: all active channels).
    void setFilter(std::set<std::string> channels);
    void setIdleShown(bool shown);

    const velmor::viewer::EventList& eventList() const { return m_list; }
    bool isBuilding() const { return m_building; }
    QString csvText() const;
    QByteArray pdfBytes() const;

signals:
    // A line for the log (clipboard and export failures).
    void diagnostic(const QString& line);
    void built();

private:
    void rebuildRows();
    void refreshTexts();
    void openFilterMenu();
    void copyToClipboard();
    void exportCsv();
    void exportPng();
    void exportPdf();

    std::shared_ptr<const velmor::comtrade::Recording> m_recording;
    std::vector<velmor::viewer::DigitalEvent> m_events;
    velmor::viewer::EventList m_list;
    std::set<std::string> m_filter;
    bool m_idleShown = false;
    bool m_building = false;
    bool m_printing = false;
    unsigned m_generation = 0;
    SaveFunction m_save;

    QLabel* m_title;
    QLabel* m_count;
    QPushButton* m_copy;
    QPushButton* m_csv;
    QPushButton* m_png;
    QPushButton* m_pdf;
    QPushButton* m_idleToggle;
    QPushButton* m_filterButton;
    QLabel* m_message;
    QLabel* m_idleList;
    QTableView* m_table;
    EventRowsModel* m_model;
    QLabel* m_triggerFooter;
    QLabel* m_channelFooter;
};

}  // namespace velmor::ui
