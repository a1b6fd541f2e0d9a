#pragma once

// The annotations drawn over the waveform chart's analog rows: dots, leaders,
// measurement brackets and event lines are painted by the chart's overlay
// through paint(); every card is a small child widget of that overlay, so it
// is in the accessibility tree with its visible text, takes the keyboard
// (ArrowLeft/ArrowRight move its mark by one sample, ten with Shift) and is
// dragged, selected and relabelled in place without the traces being drawn
// again.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QLabel>
#include <QObject>
#include <QPointF>
#include <QRectF>

#include "core/viewer/annotation_marks.h"
#include "core/viewer/annotation_tools.h"
#include "core/viewer/view_state.h"

class QLineEdit;
class QPainter;

namespace velmor::ui::charts {

// A channel as an annotation tool reads it: its displayed values (the stored
// samples times the display factor) and times, name, unit and colour.
struct AnnotationChannelData {
    int key = 0;
    std::string name;
    std::string unit;
    std::string color;
    std::vector<double> scaled;       // owned values when the factor is not 1
    std::span<const double> samples;  // displayed values
    std::span<const double> times;

    viewer::ClickedChannel clicked() const { return {key, name, unit, color, samples, times}; }
};

// What the annotation layer reads of the chart.
class AnnotationGeometry {
public:
    virtual ~AnnotationGeometry() = default;
    virtual const std::vector<viewer::Annotation>& annotations() const = 0;
    virtual std::optional<std::string> selectedAnnotation() const = 0;
    virtual int rowCount() const = 0;
    // The row drawing a channel key, −1 when it is not drawn.
    virtual int rowOfKey(int key) const = 0;
    virtual QRectF rowRect(int row) const = 0;
    virtual double xForSample(double sampleMs) const = 0;
    // The height of a value of channel `key` on `row`; nothing when the row
    // has no usable range.
    virtual std::optional<double> yForValue(int row, int key, double value) const = 0;
    // The analog chart's height (the scale of the records' `yFrac`).
    virtual double chartHeight() const = 0;
    virtual bool dark() const = 0;
    // The first click of a two-click tool, while the second is awaited.
    virtual std::optional<double> pendingFirstClick() const = 0;
};

class AnnotationOverlay;

// One card of an annotation on the chart.
class AnnotationCardWidget : public QLabel {
    Q_OBJECT
public:
    AnnotationCardWidget(AnnotationOverlay* overlay, QWidget* parent);

    const std::string& annotationId() const { return m_id; }
    int cardIndex() const { return m_cardIndex; }
    // The card's visible text, one line per row (the label first).
    QString plainText() const { return m_plain; }
    // Starts the in-place label editor (as a double-click does).
    QLineEdit* startLabelEdit();
    QLineEdit* labelEditor() const { return m_editor; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class AnnotationOverlay;
    void finishEdit(bool save);

    AnnotationOverlay* m_overlay;
    std::string m_id;
    int m_cardIndex = 0;
    QString m_plain;
    QString m_styleKey;
    QPointF m_anchor;        // in the overlay
    QRectF m_row;            // the row the card stays in
    bool m_movable = false;  // has offset fields
    QPoint m_pressGlobal;
    QPoint m_pressTopLeft;
    bool m_dragging = false;
    bool m_pressed = false;
    QLineEdit* m_editor = nullptr;
};

class AnnotationOverlay : public QObject {
    Q_OBJECT
public:
    // Cards are children of `host` (the chart's overlay widget).
    AnnotationOverlay(QWidget* host, const AnnotationGeometry& geometry);
    ~AnnotationOverlay() override;

    // Paints the marks and places the cards (shown only while their anchor
    // is inside the plot).
    void paint(QPainter& p);
    // Hides every card (nothing is drawn: no rows, or not ready).
    void hideAll();
    // The annotation whose mark (dot, line, bracket) is at `pos`.
    std::optional<size_t> hitAt(QPointF pos) const;
    // Where the first mark of annotation `index` was drawn.
    std::optional<QRectF> markRect(size_t index) const;
    // The cards shown, in drawing order.
    std::vector<AnnotationCardWidget*> cards() const;
    // The annotation whose card has the keyboard focus.
    std::optional<std::string> focusedAnnotation() const;

signals:
    // A click on a card: select it, or clear the selection when it already was.
    void selectRequested(std::optional<std::string> id);
    // A card moved or relabelled.
    void annotationEdited(const velmor::viewer::Annotation& updated);
    // ArrowLeft / ArrowRight on a focused card.
    void nudgeRequested(const std::string& id, int samples);

private:
    friend class AnnotationCardWidget;
    const viewer::Annotation* find(const std::string& id) const;
    // Card offsets from a card's top-left.
    QPointF offsetFor(const AnnotationCardWidget& card, QPoint topLeft) const;
    void cardMoved(AnnotationCardWidget& card, QPoint topLeft);
    void labelEdited(const std::string& id, const QString& label);
    void cardClicked(const std::string& id);

    struct Mark {
        QRectF rect;
        size_t index;
    };
    QWidget* m_host;
    const AnnotationGeometry& m_geometry;
    std::map<std::pair<std::string, int>, AnnotationCardWidget*> m_cards;
    std::vector<AnnotationCardWidget*> m_shown;
    std::vector<Mark> m_marks;
};

}  // namespace velmor::ui::charts
