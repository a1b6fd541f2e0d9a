#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/viewer/annotation_tools.h"
#include "ui/charts/waveform_chart.h"

class QLabel;

namespace velmor::ui {

class AnnotationList;
class AnnotationToolMenu;
class RecordingView;
namespace charts {
struct AnnotationChannelData;
}

// The annotation tools of the viewer page: the active tool and its pending
// first click (both transient), the tool menu, the banner over the chart,
// building records from chart clicks, the annotation list with its export
// and import, the automatic fault markers, and the warning for an `.inf`
// annotation block that could not be read. Every change of the annotations
// goes through the page's view-state edits.
class AnnotationController : public QObject {
    Q_OBJECT
public:
    struct Services {
        // Asks for the text of a note or event marker; nothing when cancelled.
        std::function<std::optional<QString>(const velmor::viewer::AnnotationPrompt& prompt)>
            prompt;
        // The file to import; nothing when cancelled.
        std::function<std::optional<QString>()> chooseImportFile;
        std::function<void(const QString& suggestedName, const QByteArray& bytes,
                           const QString& filterName)>
            saveBytes;
        std::function<void(const QString& title, const QString& message)> errorToast;
        std::function<void(const QString& title, const QString& message)> successToast;
    };

    AnnotationController(RecordingView& view, Services services);
    ~AnnotationController() override;

    std::optional<std::string> activeTool() const { return m_tool; }
    std::optional<double> pendingFirstClickMs() const;
    void chooseTool(const std::string& id);
    // Escape: the tool and its pending first click go.
    void cancelTool();
    void openToolMenu(QWidget* anchor);
    AnnotationToolMenu* toolMenu() const;
    QLabel* banner() const;

    // A click on the chart with the tool active.
    void handleClick(charts::WaveformChart* chart, const charts::ChartClick& click);

    void setListOpen(bool open);
    bool isListOpen() const;
    AnnotationList* list() const;

    void exportAnnotations();
    void importAnnotations();
    // Imports the text of an annotation file (refused with a message when
    // it is not one; nothing changes then).
    void importText(const QString& text);

    // After every change the page applied: list, banner.
    void refresh();
    // A recording was shown: transient state goes; a damaged `.inf` block is
    // reported.
    void recordingShown();
    // The automatic fault timing is known: event markers at inception and
    // clearance when "Auto-annotate faults" is on and none are there yet.
    void faultTimingKnown();

signals:
    // The active tool or the pending click changed: the chart's inputs follow.
    void toolChanged();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void placeBanner();
    void add(velmor::viewer::Annotation annotation);
    velmor::viewer::AnnotationContext context(charts::WaveformChart* chart) const;
    void jumpTo(const std::string& id);

    RecordingView& m_view;
    Services m_services;
    std::optional<std::string> m_tool;
    struct Pending {
        velmor::viewer::ToolClick click;
        std::shared_ptr<const charts::AnnotationChannelData> channel;  // keeps the samples
    };
    std::optional<Pending> m_pending;
    QPointer<AnnotationToolMenu> m_menu;
    QPointer<QLabel> m_banner;
    QPointer<QWidget> m_bannerHost;
    QPointer<AnnotationList> m_list;
    bool m_listOpen = false;
};

}  // namespace velmor::ui
