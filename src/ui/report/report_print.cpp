/*
 * Lays out a report as a QTextDocument and either prints it to an A4 PDF or returns its plain
 * text. Writer walks the report's blocks in order, turning each into headings, paragraphs, tables
 * and images. Blocks that carry a captured image show it as it is. Other blocks are drawn here
 * from the recording through Data, which resolves channel names, scaling factors and the visible
 * channels. The figure helpers paint QImages IMAGE_WIDTH_PX wide, which the document scales down
 * to FIGURE_WIDTH. The data URL helpers decode and encode the images stored in blocks.
 */
#include "ui/report/report_print.h"

#include <QBuffer>
#include <QDate>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextTable>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/analysis/channel_detection.h"
#include "core/analysis/phasor.h"
#include "core/comtrade/text.h"
#include "core/protection/fault_location.h"
#include "core/viewer/chart_rows.h"
#include "core/viewer/sequence_of_events.h"

namespace velmor::ui::report {

namespace rp = velmor::report;
using nlohmann::json;

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Width of a printed figure in document units; images carry about three
// times as many pixels, so they stay sharp on paper.
constexpr double FIGURE_WIDTH = 640;
constexpr int IMAGE_WIDTH_PX = 1920;
// Rows beyond this in a printed event timeline are summarised in one line.
constexpr size_t MAX_TIMELINE_ROWS = 400;

// These readers give the fallback when the key is absent or holds another JSON type, so a field of
// the wrong type reads as the fallback instead of throwing.
std::string str(const json& fields, const char* key, const std::string& fallback = {}) {
    const auto it = fields.find(key);
    return it != fields.end() && it->is_string() ? it->get<std::string>() : fallback;
}
bool flag(const json& fields, const char* key, bool fallback) {
    const auto it = fields.find(key);
    return it != fields.end() && it->is_boolean() ? it->get<bool>() : fallback;
}
double num(const json& fields, const char* key, double fallback) {
    const auto it = fields.find(key);
    return it != fields.end() && it->is_number() ? it->get<double>() : fallback;
}
// Non-string items are dropped, and a value that is not an array gives an empty list.
std::vector<std::string> strings(const json& value) {
    std::vector<std::string> out;
    if (value.is_array())
        for (const auto& item : value)
            if (item.is_string())
                out.push_back(item.get<std::string>());
    return out;
}

// Fewer decimals as the magnitude grows: 1234.56 gives "1234.6", 12.3 gives "12.30" and 0.5 gives
// "0.500". NaN and infinities print as a dash.
QString valueText(double v) {
    if (!std::isfinite(v))
        return QStringLiteral("—");
    const double a = std::abs(v);
    const int decimals = a >= 1000 ? 1 : a >= 10 ? 2 : 3;
    return QString::number(v, 'f', decimals);
}
QString msText(double ms) {
    return QString::number(ms, 'f', 2);
}

QColor phaseColour(const comtrade::AnalogChannel& channel, int index, const std::string& scheme) {
    return QColor(qs(velmor::viewer::getChannelColor(channel, index, scheme)));
}

// ---- data of the recording ---------------------------------------------------------------------

struct Data {
    // Data keeps a reference to the print input, so the input must outlive Data and the Writer
    // holding it.
    const ReportPrintInput& in;
    const comtrade::Recording* rec;
    double frequency = 50;

    // The nominal frequency falls back to 50 when there is no recording or its frequency is zero
    // or negative.
    explicit Data(const ReportPrintInput& input)
        : in(input),
          rec(input.recording.get()),
          frequency(rec && rec->metadata.nominalFrequency > 0 ? rec->metadata.nominalFrequency
                                                              : 50) {}

    // A channel with no entry in the factor map is unscaled (factor 1).
    double factor(int position) const {
        const auto it = in.factors.find(position);
        return it == in.factors.end() ? 1.0 : it->second;
    }
    // Precondition: rec is non-null and `position` is a valid analog index. An empty rename falls
    // back to the channel's own name.
    std::string analogName(int position) const {
        const auto it = in.renames.find(position);
        if (it != in.renames.end() && !it->second.empty())
            return it->second;
        return rec->analogChannels[static_cast<size_t>(position)].name;
    }
    // Positions of the named analog channels (display or own names);
    // `missing` receives names the recording does not have.
    std::vector<int> analogPositions(const std::vector<std::string>& names,
                                     std::vector<std::string>* missing = nullptr) const {
        std::vector<int> out;
        if (!rec)
            return out;
        // With no names given, the visible channels are used; if none are listed as visible, every
        // analog channel is used, in recording order.
        if (names.empty()) {
            if (!in.visibleAnalog.empty())
                return in.visibleAnalog;
            for (size_t i = 0; i < rec->analogChannels.size(); ++i)
                out.push_back(static_cast<int>(i));
            return out;
        }
        // Each name takes the first channel whose display name or own name matches, so a name
        // given twice yields the same position twice. Names that match nothing go to `missing`
        // when it is given.
        for (const auto& name : names) {
            int found = -1;
            for (size_t i = 0; i < rec->analogChannels.size() && found < 0; ++i)
                if (analogName(static_cast<int>(i)) == name || rec->analogChannels[i].name == name)
                    found = static_cast<int>(i);
            if (found >= 0)
                out.push_back(found);
            else if (missing)
                missing->push_back(name);
        }
        return out;
    }
    // Digital names match only the channel's own name, first match wins, and unmatched names are
    // dropped without a notice.
    std::vector<int> digitalPositions(const std::vector<std::string>& names) const {
        std::vector<int> out;
        if (!rec)
            return out;
        if (!names.empty()) {
            for (const auto& name : names)
                for (size_t i = 0; i < rec->digitalChannels.size(); ++i)
                    if (rec->digitalChannels[i].name == name) {
                        out.push_back(static_cast<int>(i));
                        break;
                    }
            return out;
        }
        if (!in.visibleDigital.empty())
            return in.visibleDigital;
        // The channels that change state: a strip of constant lines says nothing.
        for (size_t i = 0; i < rec->samples.digital.size(); ++i) {
            const auto& d = rec->samples.digital[i];
            // adjacent_find with not_equal_to finds the first pair of differing neighbours, so
            // only channels with at least one transition are kept. Empty and single-sample
            // channels are dropped.
            if (std::adjacent_find(d.begin(), d.end(), std::not_equal_to<>()) != d.end())
                out.push_back(static_cast<int>(i));
        }
        return out;
    }
    // Copies the channel's samples before scaling, so the recording is left untouched.
    // Precondition: rec is non-null and `position` is a valid analog index.
    std::vector<double> scaled(int position) const {
        std::vector<double> v = rec->samples.analog[static_cast<size_t>(position)];
        const double f = factor(position);
        if (f != 1)
            for (double& x : v)
                x *= f;
        return v;
    }
    // Gives the first and last timestamps, which are the whole recording when timestamps ascend;
    // no samples gives 0..0.
    std::pair<double, double> bounds() const {
        const auto& t = rec->samples.timestamps;
        return t.empty() ? std::pair{0.0, 0.0} : std::pair{t.front(), t.back()};
    }
};

// ---- figures -----------------------------------------------------------------------------------

void drawTimeAxis(QPainter& p, const QRectF& plot, double t0, double t1) {
    p.setPen(QPen(QColor("#475569"), 2));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    QFont font = p.font();
    font.setPixelSize(22);
    p.setFont(font);
    // The axis line is drawn even for an empty or reversed span, but ticks and the title need a
    // positive span.
    const double span = t1 - t0;
    if (span <= 0)
        return;
    // Ticks aim at about eight intervals, rounding the step up to 1, 2, 5 or 10 times a power of
    // ten. For example, a 250 ms span gives rough 31.25, magnitude 10 and step 50, so ticks fall
    // at 0, 50, … 250 when t0 is 0.
    const double rough = span / 8;
    const double magnitude = std::pow(10, std::floor(std::log10(rough)));
    double step = magnitude;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * magnitude >= rough) {
            step = m * magnitude;
            break;
        }
    // The 1e-9 tolerance keeps the last tick when the summed steps land just above t1.
    for (double t = std::ceil(t0 / step) * step; t <= t1 + 1e-9; t += step) {
        const double x = plot.left() + (t - t0) / span * plot.width();
        p.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 8));
        p.drawText(QRectF(x - 80, plot.bottom() + 10, 160, 30), Qt::AlignHCenter | Qt::AlignTop,
                   QString::number(t, 'g', 6));
    }
    p.drawText(QRectF(plot.right() - 200, plot.bottom() + 40, 200, 30), Qt::AlignRight,
               QStringLiteral("Time (ms)"));
}

// Draws the inception and clearance as dashed vertical lines. Negative times, times outside [t0,
// t1] and an empty range draw nothing.
void drawFaultMarks(QPainter& p, const QRectF& plot, double t0, double t1,
                    const protection::FaultTiming& window) {
    p.setPen(QPen(QColor("#dc2626"), 2, Qt::DashLine));
    for (double t : {window.inceptionMs, window.clearanceMs}) {
        if (t < 0 || t < t0 || t > t1 || t1 <= t0)
            continue;
        const double x = plot.left() + (t - t0) / (t1 - t0) * plot.width();
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
}

// Analog rows: one plot per channel, min/max per pixel column so that
// every peak shows however long the recording.
QImage drawWaveforms(const Data& data, const std::vector<int>& positions, double t0, double t1) {
    // Each channel gets a 240 px row. The left 260 px hold the name and range labels, and the
    // bottom 80 px hold the time axis.
    const int rowHeight = 240, left = 260, right = 30, top = 20, axis = 80;
    const int height = top + rowHeight * static_cast<int>(positions.size()) + axis;
    QImage image(IMAGE_WIDTH_PX, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& t = data.rec->samples.timestamps;
    // first and last bound the samples inside [t0, t1]. These binary searches need ascending
    // timestamps.
    const auto first = std::lower_bound(t.begin(), t.end(), t0) - t.begin();
    const auto last = std::upper_bound(t.begin(), t.end(), t1) - t.begin();
    const double plotWidth = IMAGE_WIDTH_PX - left - right;
    QFont font = p.font();
    for (size_t r = 0; r < positions.size(); ++r) {
        const int position = positions[r];
        const auto values = data.scaled(position);
        const QRectF plot(left, top + static_cast<double>(r) * rowHeight + 10, plotWidth,
                          rowHeight - 20);
        // The vertical range uses only finite samples inside the time window. A channel with none
        // gets -1..1.
        double lo = INFINITY, hi = -INFINITY;
        for (auto i = first; i < last && i < static_cast<long>(values.size()); ++i)
            if (std::isfinite(values[i])) {
                lo = std::min(lo, values[i]);
                hi = std::max(hi, values[i]);
            }
        if (!std::isfinite(lo)) {
            lo = -1;
            hi = 1;
        }
        // Pads 5% on each side. A flat signal (hi == lo) is padded by max(1, |hi|) instead, so a
        // constant 230 spans 0..460.
        const double pad = hi > lo ? (hi - lo) * 0.05 : std::max(1.0, std::abs(hi));
        lo -= pad;
        hi += pad;
        p.setPen(QPen(QColor("#e2e8f0"), 1));
        p.drawRect(plot);
        // The zero line is drawn only when 0 falls strictly inside the padded range.
        const double zeroY = plot.bottom() - (0 - lo) / (hi - lo) * plot.height();
        if (zeroY > plot.top() && zeroY < plot.bottom())
            p.drawLine(QPointF(plot.left(), zeroY), QPointF(plot.right(), zeroY));
        const auto& channel = data.rec->analogChannels[static_cast<size_t>(position)];
        font.setPixelSize(24);
        font.setBold(true);
        p.setFont(font);
        p.setPen(phaseColour(channel, position, data.in.colorScheme));
        p.drawText(QRectF(10, plot.top(), left - 20, 40), Qt::AlignLeft | Qt::AlignVCenter,
                   qs(data.analogName(position)));
        font.setBold(false);
        font.setPixelSize(20);
        p.setFont(font);
        p.setPen(QColor("#475569"));
        // The label removes the padding again, so it shows the data's own minimum and maximum.
        p.drawText(QRectF(10, plot.top() + 40, left - 20, 30), Qt::AlignLeft,
                   QStringLiteral("%1 … %2 %3")
                       .arg(valueText(lo + pad), valueText(hi - pad), qs(channel.unit)));
        QPainterPath path;
        bool started = false;
        const double span = t1 - t0;
        long i = static_cast<long>(first);
        // The samples are walked once across all pixel columns, 1630 here (1920 − 260 − 30). Each
        // column takes the samples up to its end time and draws a stroke from their minimum to
        // their maximum, joined to the previous column. A long recording thus keeps every peak.
        for (int column = 0; column < static_cast<int>(plotWidth) && span > 0; ++column) {
            const double colEnd = t0 + (column + 1) * span / plotWidth;
            double cmin = INFINITY, cmax = -INFINITY;
            // i carries over between columns, so each sample is visited once; indexes past the end
            // of values count as NaN.
            for (; i < last && t[static_cast<size_t>(i)] <= colEnd; ++i) {
                const double v = i < static_cast<long>(values.size()) ? values[i] : NAN;
                if (std::isfinite(v)) {
                    cmin = std::min(cmin, v);
                    cmax = std::max(cmax, v);
                }
            }
            // A column with no finite sample is skipped, and the path joins straight across the
            // gap.
            if (!std::isfinite(cmin))
                continue;
            const double x = plot.left() + column;
            const double y1 = plot.bottom() - (cmin - lo) / (hi - lo) * plot.height();
            const double y2 = plot.bottom() - (cmax - lo) / (hi - lo) * plot.height();
            // The stroke runs from the column's minimum (y1) to its maximum (y2); the next column
            // starts at its own minimum.
            if (!started) {
                path.moveTo(x, y1);
                started = true;
            } else {
                path.lineTo(x, y1);
            }
            if (y2 != y1)
                path.lineTo(x, y2);
        }
        p.setPen(QPen(phaseColour(channel, position, data.in.colorScheme), 2.5));
        p.drawPath(path);
        drawFaultMarks(p, plot, t0, t1, data.in.faultWindow);
    }
    const QRectF axisPlot(left, top, plotWidth, rowHeight * static_cast<double>(positions.size()));
    drawTimeAxis(p, axisPlot, t0, t1);
    return image;
}

QImage drawDigital(const Data& data, const std::vector<int>& positions, double t0, double t1) {
    // Digital rows are 56 px high; a wider 360 px left margin leaves room for the channel names.
    const int rowHeight = 56, left = 360, right = 30, top = 16, axis = 80;
    QImage image(IMAGE_WIDTH_PX, top + rowHeight * static_cast<int>(positions.size()) + axis,
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const auto& t = data.rec->samples.timestamps;
    const double plotWidth = IMAGE_WIDTH_PX - left - right;
    const double span = t1 - t0;
    QFont font = p.font();
    font.setPixelSize(22);
    p.setFont(font);
    for (size_t r = 0; r < positions.size(); ++r) {
        const auto& samples = data.rec->samples.digital[static_cast<size_t>(positions[r])];
        const double y = top + static_cast<double>(r) * rowHeight;
        p.setPen(QColor("#0f172a"));
        p.drawText(QRectF(10, y, left - 20, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   qs(data.rec->digitalChannels[static_cast<size_t>(positions[r])].name));
        p.setPen(QPen(QColor("#e2e8f0"), 1));
        p.drawLine(QPointF(left, y + rowHeight - 4), QPointF(left + plotWidth, y + rowHeight - 4));
        // Runs of 1 as filled bars.
        double runStart = -1;
        const size_t n = std::min(samples.size(), t.size());
        // The loop runs one step past the end, so a run still high at the last sample is closed at
        // t1. A sample outside [t0, t1] also ends a run, at t1 at the latest.
        for (size_t i = 0; i <= n; ++i) {
            const bool high = i < n && samples[i] && t[i] >= t0 && t[i] <= t1;
            if (high && runStart < 0)
                runStart = t[i];
            if (!high && runStart >= 0) {
                const double end = i < n ? std::min(t[i], t1) : t1;
                const double x0 = left + (runStart - t0) / span * plotWidth;
                const double x1 = left + (end - t0) / span * plotWidth;
                // Bars are at least 2 px wide, so a single-sample pulse still shows.
                p.fillRect(QRectF(x0, y + 12, std::max(2.0, x1 - x0), rowHeight - 20),
                           QColor("#16a34a"));
                runStart = -1;
            }
        }
    }
    const QRectF axisPlot(left, top, plotWidth, rowHeight * static_cast<double>(positions.size()));
    drawFaultMarks(p, axisPlot, t0, t1, data.in.faultWindow);
    drawTimeAxis(p, axisPlot, t0, t1);
    return image;
}

struct PhasorValue {
    int position = 0;
    analysis::Phasor phasor;
};

// The phasor is computed from the scaled samples at `timeMs`, using the recording's nominal
// frequency.
PhasorValue phasorAt(const Data& data, int position, double timeMs) {
    const auto values = data.scaled(position);
    return {position, analysis::calculatePhasor(values, data.rec->samples.timestamps, timeMs,
                                                data.frequency)};
}

// Voltages and currents on their own scales (each longest arrow to the rim).
QImage drawPhasors(const Data& data, const std::vector<PhasorValue>& phasors) {
    const int size = 1200;
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(size / 2.0, size / 2.0);
    const double radius = size * 0.36;
    p.setPen(QPen(QColor("#cbd5e1"), 2));
    for (double f : {0.25, 0.5, 0.75, 1.0})
        p.drawEllipse(centre, radius * f, radius * f);
    p.drawLine(QPointF(centre.x() - radius, centre.y()), QPointF(centre.x() + radius, centre.y()));
    p.drawLine(QPointF(centre.x(), centre.y() - radius), QPointF(centre.x(), centre.y() + radius));
    // The first pass finds the largest voltage and current magnitudes. Any channel not detected as
    // a current counts as a voltage.
    double maxV = 0, maxI = 0;
    for (const auto& ph : phasors) {
        const auto& ch = data.rec->analogChannels[static_cast<size_t>(ph.position)];
        (analysis::isCurrentChannel(ch) ? maxI : maxV) =
            std::max(analysis::isCurrentChannel(ch) ? maxI : maxV, ph.phasor.magnitude);
    }
    QFont font = p.font();
    font.setPixelSize(30);
    p.setFont(font);
    int legendRow = 0;
    for (const auto& ph : phasors) {
        const auto& ch = data.rec->analogChannels[static_cast<size_t>(ph.position)];
        const bool current = analysis::isCurrentChannel(ch);
        const double scale = current ? maxI : maxV;
        // A phasor is skipped, legend line included, when its group's largest magnitude is not
        // positive or its own magnitude is not finite.
        if (!(scale > 0) || !std::isfinite(ph.phasor.magnitude))
            continue;
        // Currents reach at most 80% of the radius and voltages the full radius. For example, a
        // current half the largest current is drawn 0.4 × radius long.
        const double length = ph.phasor.magnitude / scale * radius * (current ? 0.8 : 1.0);
        const double angle = ph.phasor.angle * std::numbers::pi / 180;
        // The sine is subtracted because image y grows downwards, so positive angles turn
        // anticlockwise.
        const QPointF tip(centre.x() + length * std::cos(angle),
                          centre.y() - length * std::sin(angle));
        const QColor colour = phaseColour(ch, ph.position, data.in.colorScheme);
        p.setPen(QPen(colour, current ? 5 : 7, current ? Qt::DashLine : Qt::SolidLine));
        p.drawLine(centre, tip);
        p.setBrush(colour);
        p.drawEllipse(tip, 8, 8);
        p.setBrush(Qt::NoBrush);
        p.setPen(colour);
        p.drawText(QRectF(20, 20 + legendRow * 38, size - 40, 38), Qt::AlignLeft,
                   QStringLiteral("%1  %2 %3 ∠ %4°")
                       .arg(qs(data.analogName(ph.position)), valueText(ph.phasor.magnitude),
                            qs(ch.unit), QString::number(ph.phasor.angle, 'f', 1)));
        ++legendRow;
    }
    return image;
}

// Draws one bar per segment across the recording's span, cycling through four colours. Each bar is
// at least 3 px wide and carries its classification text.
QImage drawFaultTimeline(const std::vector<protection::FaultSegment>& segments, double t0,
                         double t1) {
    QImage image(IMAGE_WIDTH_PX, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const QRectF plot(40, 30, IMAGE_WIDTH_PX - 80, 70);
    p.fillRect(plot, QColor("#f1f5f9"));
    QFont font = p.font();
    font.setPixelSize(24);
    p.setFont(font);
    const QColor colours[] = {QColor("#f97316"), QColor("#3b82f6"), QColor("#a855f7"),
                              QColor("#10b981")};
    for (size_t i = 0; i < segments.size(); ++i) {
        const auto& s = segments[i];
        if (t1 <= t0)
            break;
        const double x0 = plot.left() + (s.startMs - t0) / (t1 - t0) * plot.width();
        const double x1 = plot.left() + (s.endMs - t0) / (t1 - t0) * plot.width();
        const QRectF bar(x0, plot.top(), std::max(3.0, x1 - x0), plot.height());
        p.fillRect(bar, colours[i % 4]);
        p.setPen(Qt::white);
        p.drawText(bar, Qt::AlignCenter, qs(s.classification));
    }
    drawTimeAxis(p, plot, t0, t1);
    return image;
}

// ---- the document
// ----------------------------------------------------------------------------------

class Writer {
public:
    Writer(const ReportPrintInput& input, QTextDocument& document)
        : m_data(input), m_doc(document), m_cursor(&document) {
        // DejaVu Sans at 10 pt becomes the default font for all text. The document margin is zero,
        // leaving the margins to the PDF page layout.
        QFont base(QStringLiteral("DejaVu Sans"));
        base.setPointSizeF(10);
        // Without ligatures, so words like "classification" are found and
        // copied from the PDF as typed.
        base.setLetterSpacing(QFont::AbsoluteSpacing, 0.05);
        m_doc.setDefaultFont(base);
        m_doc.setDocumentMargin(0);
    }

    // Figure and table numbers are computed for all blocks first. Headings are collected before
    // any block is written, so a contents block anywhere lists every heading, later ones included.
    // progress gets the count done and the total after each block.
    void write(const PrintProgress& progress) {
        const auto& blocks = m_data.in.report.blocks;
        const auto numbers = rp::computeFigureNumbers(blocks);
        collectHeadings();
        for (size_t i = 0; i < blocks.size(); ++i) {
            writeBlock(blocks[i], numbers.figure[i], numbers.table[i]);
            if (progress)
                progress(static_cast<int>(i) + 1, static_cast<int>(blocks.size()));
        }
        if (blocks.empty())
            paragraph(QStringLiteral("This report has no blocks."), italic());
    }

private:
    // ---- text primitives
    QTextCharFormat plain() const { return {}; }
    QTextCharFormat italic() const {
        QTextCharFormat f;
        f.setFontItalic(true);
        f.setForeground(QColor("#64748b"));
        return f;
    }
    QTextCharFormat sized(double points, bool bold) const {
        QTextCharFormat f;
        f.setFontPointSize(points);
        f.setFontWeight(bold ? QFont::Bold : QFont::Normal);
        return f;
    }

    // Starts a new block; the first block of the document reuses the empty one.
    void newBlock(QTextBlockFormat format = {}) {
        // A pending page break, set by a cover, contents or page-break block, is put on the next
        // block and then cleared. A trailing page break therefore adds nothing.
        if (m_pageBreak) {
            format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            m_pageBreak = false;
        }
        if (m_first) {
            m_cursor.setBlockFormat(format);
            m_first = false;
        } else {
            m_cursor.insertBlock(format);
        }
    }
    void paragraph(const QString& text, const QTextCharFormat& format,
                   Qt::Alignment align = Qt::AlignLeft, double spaceAfter = 6) {
        QTextBlockFormat block;
        block.setAlignment(align);
        block.setBottomMargin(spaceAfter);
        newBlock(block);
        // The cursor's format is also set, so text typed into the block later would keep it.
        m_cursor.setCharFormat(format);
        m_cursor.insertText(text, format);
    }
    // For example, "Figure" with number 3, empty text and fallback "Digital channels" gives
    // "Figure 3: Digital channels". Number 0 drops the number, and an empty body drops the colon.
    void caption(const QString& kind, int number, const std::string& text,
                 const QString& fallback) {
        QString line = number > 0 ? QStringLiteral("%1 %2").arg(kind).arg(number) : kind;
        const QString body = text.empty() ? fallback : qs(text);
        if (!body.isEmpty())
            line += QStringLiteral(": ") + body;
        QTextCharFormat f = sized(9, false);
        f.setFontItalic(true);
        paragraph(line, f, Qt::AlignHCenter, 12);
    }
    // Each image is added as a numbered document resource and inserted at no more than maxWidth
    // units wide, keeping its aspect ratio. A 1920×1000 image at 640 units gets a height of 333.3.
    // A null image prints "[Image missing]".
    void image(const QImage& img, double maxWidth = FIGURE_WIDTH) {
        if (img.isNull()) {
            paragraph(QStringLiteral("[Image missing]"), italic(), Qt::AlignHCenter);
            return;
        }
        const QString name = QStringLiteral("velmor-image-%1").arg(++m_images);
        m_doc.addResource(QTextDocument::ImageResource, QUrl(name), img);
        QTextBlockFormat block;
        block.setAlignment(Qt::AlignHCenter);
        block.setTopMargin(6);
        newBlock(block);
        QTextImageFormat format;
        format.setName(name);
        const double width = std::min<double>(maxWidth, img.width());
        format.setWidth(width);
        format.setHeight(width * img.height() / std::max(1, img.width()));
        m_cursor.insertImage(format);
    }
    // Row 0 holds the headers, and there is at least one column even without headers. Rows shorter
    // than the header leave cells empty, and extra cells are dropped. The cursor then moves to the
    // end so the next block follows the table instead of landing in its last cell.
    void table(const QStringList& headers, const std::vector<QStringList>& rows) {
        newBlock();
        QTextTableFormat format;
        format.setBorder(0.5);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setCellPadding(3);
        format.setCellSpacing(0);
        format.setHeaderRowCount(1);
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        const int columns = std::max<int>(1, static_cast<int>(headers.size()));
        QTextTable* t = m_cursor.insertTable(static_cast<int>(rows.size()) + 1, columns, format);
        QTextCharFormat head = sized(9, true);
        QTextCharFormat cell = sized(9, false);
        for (int c = 0; c < headers.size(); ++c)
            t->cellAt(0, c).firstCursorPosition().insertText(headers[c], head);
        for (size_t r = 0; r < rows.size(); ++r)
            for (int c = 0; c < columns && c < rows[r].size(); ++c)
                t->cellAt(static_cast<int>(r) + 1, c)
                    .firstCursorPosition()
                    .insertText(rows[r][c], cell);
        m_cursor.movePosition(QTextCursor::End);
    }
    // Writes the notice and returns false when no recording is open, so callers skip their drawing
    // but still write their caption.
    bool needRecording() {
        if (m_data.rec)
            return true;
        paragraph(QStringLiteral("No recording is open."), italic());
        return false;
    }
    void missingChannels(const std::vector<std::string>& missing) {
        if (missing.empty())
            return;
        QStringList names;
        for (const auto& n : missing)
            names << qs(n);
        paragraph(QStringLiteral("Not in this recording: %1").arg(names.join(QStringLiteral(", "))),
                  italic());
    }

    // Heading levels are stored as read, unclamped; the contents indent is level − 1.
    void collectHeadings() {
        for (const auto& block : m_data.in.report.blocks)
            if (block.type == "heading")
                m_headings.push_back(
                    {static_cast<int>(num(block.fields, "level", 1)), str(block.fields, "text")});
    }

    // ---- blocks
    void writeBlock(const rp::ReportBlock& block, int figure, int tableNumber) {
        // A block of an unknown type writes nothing.
        const json& f = block.fields;
        const std::string& type = block.type;
        if (type == "cover") {
            cover(f);
        } else if (type == "heading") {
            // The level is clamped to 1..3 and picks 16, 13 or 11 pt.
            const int level = std::clamp(static_cast<int>(num(f, "level", 1)), 1, 3);
            const double size[] = {16, 13, 11};
            QTextBlockFormat format;
            format.setHeadingLevel(level);
            format.setTopMargin(level == 1 ? 14 : 10);
            format.setBottomMargin(6);
            newBlock(format);
            const QTextCharFormat text = sized(size[level - 1], true);
            m_cursor.insertText(qs(str(f, "text")), text);
        } else if (type == "narrative") {
            const QString markdown = qs(str(f, "markdown"));
            if (markdown.trimmed().isEmpty())
                return;
            // The markdown is parsed in a separate document with the same font and inserted as a
            // fragment. Blank markdown adds nothing.
            QTextDocument md;
            md.setDefaultFont(m_doc.defaultFont());
            md.setMarkdown(markdown);
            newBlock();
            m_cursor.insertFragment(QTextDocumentFragment(&md));
        } else if (type == "table-of-contents") {
            paragraph(QStringLiteral("Contents"), sized(14, true), Qt::AlignLeft, 8);
            if (m_headings.empty())
                paragraph(QStringLiteral("No headings."), italic());
            for (const auto& [level, text] : m_headings) {
                QTextBlockFormat format;
                format.setIndent(level - 1);
                format.setBottomMargin(3);
                newBlock(format);
                m_cursor.insertText(qs(text), sized(level == 1 ? 10.5 : 10, level == 1));
            }
            // The contents always end with a page break before the next block.
            m_pageBreak = true;
        } else if (type == "page-break") {
            m_pageBreak = true;
        } else if (type == "waveform-chart") {
            waveform(f, figure);
        } else if (type == "digital-signals") {
            digital(f, figure);
        } else if (type == "measurement-table") {
            measurements(f, tableNumber);
        } else if (type == "phasor-snapshot") {
            phasors(f, figure);
        } else if (type == "image") {
            image(imageFromDataUrl(str(f, "imageDataUrl")));
            caption(QStringLiteral("Figure"), figure, str(f, "caption"), {});
        } else if (type == "chart-snapshot") {
            image(imageFromDataUrl(str(f, "imageDataUrl")));
            // Without its own caption, a snapshot is captioned with its block's display label
            // followed by " snapshot".
            caption(QStringLiteral("Figure"), figure, str(f, "caption"),
                    qs(rp::getBlockDisplayMeta(block).label) + QStringLiteral(" snapshot"));
        } else if (type == "custom-table") {
            QStringList headers;
            for (const auto& h : strings(f.value("headers", json::array())))
                headers << qs(h);
            std::vector<QStringList> rows;
            // Each row keeps only its string cells, so a row of numbers prints as empty cells.
            if (f.contains("rows") && f["rows"].is_array())
                for (const auto& row : f["rows"]) {
                    QStringList cells;
                    for (const auto& c : strings(row))
                        cells << qs(c);
                    rows.push_back(cells);
                }
            table(headers, rows);
            caption(QStringLiteral("Table"), tableNumber, str(f, "caption"), {});
        } else if (type == "annotation-summary") {
            annotationSummary(f);
        } else if (type == "event-timeline") {
            eventTimeline(f);
        } else if (type == "protection-assessment") {
            protectionSettings(f);
        } else if (type == "fault-id-summary") {
            faultId(f, figure);
        }
    }

    // The title defaults to "Report". Subtitle, organisation, author and date follow when not
    // empty, the subtitle at 15 pt and the rest at 11 pt. A recording summary follows when one is
    // open, and a page break always comes after.
    void cover(const json& f) {
        QTextBlockFormat top;
        top.setTopMargin(180);
        top.setAlignment(Qt::AlignHCenter);
        top.setBottomMargin(18);
        newBlock(top);
        m_cursor.insertText(qs(str(f, "title", "Report")), sized(26, true));
        for (const char* key : {"subtitle", "organization", "author", "date"}) {
            const std::string value = str(f, key);
            if (!value.empty())
                paragraph(qs(value), sized(std::string(key) == "subtitle" ? 15 : 11, false),
                          Qt::AlignHCenter, 8);
        }
        if (m_data.rec) {
            const auto& m = m_data.rec->metadata;
            QStringList lines;
            if (!m.deviceId.empty())
                lines << QStringLiteral("Device: %1").arg(qs(m.deviceId));
            lines << QStringLiteral("%1 analog and %2 digital channels, %3 ms")
                         .arg(m_data.rec->analogChannels.size())
                         .arg(m_data.rec->digitalChannels.size())
                         .arg(msText(m.durationMs));
            for (const auto& line : lines)
                paragraph(line, italic(), Qt::AlignHCenter, 4);
        }
        m_pageBreak = true;
    }

    // A stored [a, b] with b > a is intersected with the recording's bounds. Anything else, or an
    // empty intersection, gives the whole recording. On a 0..400 ms recording, [-50, 100] gives
    // 0..100 and [500, 600] gives 0..400.
    std::pair<double, double> range(const json& value) const {
        auto [t0, t1] = m_data.bounds();
        if (value.is_array() && value.size() == 2 && value[0].is_number() && value[1].is_number()) {
            const double a = value[0].get<double>(), b = value[1].get<double>();
            if (b > a) {
                t0 = std::max(t0, a);
                t1 = std::min(t1, b);
            }
        }
        if (t1 <= t0)
            std::tie(t0, t1) = m_data.bounds();
        return {t0, t1};
    }

    // A captured image wins. Otherwise the chart is drawn from the recording, with digital rows
    // only for channels the spec names.
    void waveform(const json& f, int figure) {
        const json spec = f.value("chartSpec", json::object());
        const std::string title = str(spec, "title");
        if (!title.empty())
            paragraph(qs(title), sized(10.5, true), Qt::AlignHCenter);
        const std::string captured = str(f, "imageDataUrl");
        if (!captured.empty()) {
            image(imageFromDataUrl(captured));
        } else if (needRecording()) {
            std::vector<std::string> missing;
            auto positions =
                m_data.analogPositions(strings(spec.value("channels", json())), &missing);
            missingChannels(missing);
            const auto [t0, t1] = range(spec.value("timeRangeMs", json()));
            // At most 12 analog rows are drawn; further channels are dropped without a notice.
            if (positions.size() > 12)
                positions.resize(12);
            if (positions.empty())
                paragraph(QStringLiteral("No analog channels to draw."), italic());
            else
                image(drawWaveforms(m_data, positions, t0, t1));
            const auto digitalNames = strings(spec.value("digitalChannels", json()));
            if (!digitalNames.empty()) {
                const auto digital = m_data.digitalPositions(digitalNames);
                if (!digital.empty())
                    image(drawDigital(m_data, digital, t0, t1));
            }
        }
        // The fallback caption uses the same range even when a captured image was shown.
        QString fallback;
        if (m_data.rec) {
            const auto [t0, t1] = range(spec.value("timeRangeMs", json()));
            fallback = QStringLiteral("Waveforms from %1 to %2 ms").arg(msText(t0), msText(t1));
        }
        caption(QStringLiteral("Figure"), figure, str(f, "caption"), fallback);
    }

    void digital(const json& f, int figure) {
        if (needRecording()) {
            // These rows always span the whole recording; with no names, the visible or the
            // changing channels are used.
            const auto positions = m_data.digitalPositions(strings(f.value("channels", json())));
            if (positions.empty()) {
                paragraph(QStringLiteral("No digital channel changes state."), italic());
            } else {
                const auto [t0, t1] = m_data.bounds();
                image(drawDigital(m_data, positions, t0, t1));
            }
        }
        caption(QStringLiteral("Figure"), figure, str(f, "caption"),
                QStringLiteral("Digital channels"));
    }

    void measurements(const json& f, int tableNumber) {
        const double at = num(f, "timeMs", 0);
        if (needRecording()) {
            // By default RMS and phasor columns are on and the instantaneous column is off; the
            // header list grows with each flag in that order.
            const bool rms = flag(f, "showRms", true), phase = flag(f, "showPhase", true),
                       instant = flag(f, "showInstantaneous", false);
            QStringList headers{QStringLiteral("Channel"), QStringLiteral("Unit")};
            if (instant)
                headers << QStringLiteral("Instantaneous");
            if (rms)
                headers << QStringLiteral("RMS");
            if (phase)
                headers << QStringLiteral("Phasor magnitude") << QStringLiteral("Angle (°)");
            std::vector<std::string> missing;
            const auto positions =
                m_data.analogPositions(strings(f.value("channels", json())), &missing);
            std::vector<QStringList> rows;
            const auto& t = m_data.rec->samples.timestamps;
            for (int position : positions) {
                const auto values = m_data.scaled(position);
                QStringList row{qs(m_data.analogName(position)),
                                qs(m_data.rec->analogChannels[static_cast<size_t>(position)].unit)};
                if (instant) {
                    // The nearest sample to `at` is shown; an index past the samples prints as a
                    // dash.
                    const size_t i = analysis::findNearestSampleLinear(t, at);
                    row << valueText(i < values.size() ? values[i] : NAN);
                }
                if (rms)
                    row << valueText(analysis::calculateRMSAtTime(values, t, at, m_data.frequency));
                if (phase) {
                    const auto p = analysis::calculatePhasor(values, t, at, m_data.frequency);
                    row << valueText(p.magnitude) << QString::number(p.angle, 'f', 1);
                }
                rows.push_back(row);
            }
            table(headers, rows);
            missingChannels(missing);
        }
        caption(QStringLiteral("Table"), tableNumber, str(f, "caption"),
                QStringLiteral("Measurements at %1 ms").arg(msText(at)));
    }

    void phasors(const json& f, int figure) {
        const double at = num(f, "timeMs", 0);
        const std::string captured = str(f, "imageDataUrl");
        if (!captured.empty()) {
            image(imageFromDataUrl(captured));
        } else if (needRecording()) {
            std::vector<std::string> missing;
            const auto positions =
                m_data.analogPositions(strings(f.value("channels", json())), &missing);
            std::vector<PhasorValue> values;
            for (int position : positions)
                values.push_back(phasorAt(m_data, position, at));
            // Phasor diagrams print at 0.6 of the figure width, 384 units.
            image(drawPhasors(m_data, values), FIGURE_WIDTH * 0.6);
            missingChannels(missing);
        }
        caption(QStringLiteral("Figure"), figure, str(f, "caption"),
                QStringLiteral("Phasors at %1 ms").arg(msText(at)));
    }

    void annotationSummary(const json& f) {
        const auto ids = strings(f.value("annotationIds", json()));
        std::vector<QStringList> rows;
        for (const auto& a : m_data.in.annotations) {
            // An empty id list includes every annotation; otherwise only listed ids, in annotation
            // order.
            if (!ids.empty() && std::find(ids.begin(), ids.end(), a.id) == ids.end())
                continue;
            const double t = num(a.fields, "timeMs", NAN);
            // The label falls back to the annotation's text.
            rows.push_back({a.label.empty() ? qs(str(a.fields, "text")) : qs(a.label), qs(a.type),
                            std::isfinite(t) ? msText(t) : QStringLiteral("—"),
                            qs(str(a.fields, "text"))});
        }
        paragraph(QStringLiteral("Annotations"), sized(11, true));
        if (rows.empty())
            paragraph(QStringLiteral("No annotations."), italic());
        else
            table({QStringLiteral("Label"), QStringLiteral("Type"), QStringLiteral("Time (ms)"),
                   QStringLiteral("Text")},
                  rows);
    }

    void eventTimeline(const json& f) {
        struct Row {
            double timeMs;
            QString source, text;
        };
        std::vector<Row> rows;
        const auto& window = m_data.in.faultWindow;
        // Negative inception or clearance times are left out.
        if (flag(f, "includeFaultEvents", true)) {
            if (window.inceptionMs >= 0)
                rows.push_back({window.inceptionMs, QStringLiteral("Fault"),
                                QStringLiteral("Fault inception")});
            if (window.clearanceMs >= 0)
                rows.push_back({window.clearanceMs, QStringLiteral("Fault"),
                                QStringLiteral("Fault clearance")});
            if (m_data.in.classification)
                for (const auto& s : m_data.in.classification->segments)
                    rows.push_back({s.startMs, QStringLiteral("Fault"),
                                    QStringLiteral("Classified %1 until %2 ms")
                                        .arg(qs(s.type.empty() ? s.classification : s.type),
                                             msText(s.endMs))});
        }
        if (flag(f, "includeDigitalTransitions", true) && m_data.rec) {
            for (const auto& e : velmor::viewer::extractDigitalEvents(*m_data.rec))
                rows.push_back(
                    {e.timeMs, QStringLiteral("Digital"),
                     QStringLiteral("%1 %2").arg(
                         qs(m_data.rec->digitalChannels[static_cast<size_t>(e.channel)].name),
                         e.high ? QStringLiteral("0 → 1") : QStringLiteral("1 → 0"))});
        }
        if (flag(f, "includeAnnotationMarkers", true)) {
            for (const auto& a : m_data.in.annotations) {
                const double t = num(a.fields, "timeMs", NAN);
                if (std::isfinite(t))
                    rows.push_back({t, QStringLiteral("Annotation"),
                                    a.label.empty() ? qs(str(a.fields, "text")) : qs(a.label)});
            }
        }
        // Stable sort: events at the same time keep their collection order, fault events first,
        // then digital, then annotations.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row& a, const Row& b) { return a.timeMs < b.timeMs; });
        paragraph(QStringLiteral("Event timeline"), sized(11, true));
        if (rows.empty()) {
            paragraph(QStringLiteral("No events."), italic());
            return;
        }
        std::vector<QStringList> cells;
        for (size_t i = 0; i < rows.size() && i < MAX_TIMELINE_ROWS; ++i) {
            // Times relative to inception get a "+" when not negative; with no inception the
            // column shows a dash.
            const double relative =
                window.inceptionMs >= 0 ? rows[i].timeMs - window.inceptionMs : NAN;
            cells.push_back(
                {msText(rows[i].timeMs),
                 std::isfinite(relative)
                     ? (relative >= 0 ? QStringLiteral("+") : QString()) + msText(relative)
                     : QStringLiteral("—"),
                 rows[i].source, rows[i].text});
        }
        table({QStringLiteral("Time (ms)"), QStringLiteral("From inception (ms)"),
               QStringLiteral("Source"), QStringLiteral("Event")},
              cells);
        if (rows.size() > MAX_TIMELINE_ROWS)
            paragraph(QStringLiteral("… and %1 more events").arg(rows.size() - MAX_TIMELINE_ROWS),
                      italic());
    }

    void protectionSettings(const json& f) {
        if (flag(f, "includeDistance", true)) {
            const auto& d = m_data.in.distance;
            paragraph(QStringLiteral("Distance protection settings"), sized(11, true));
            table(
                {QStringLiteral("Setting"), QStringLiteral("Value")},
                {{QStringLiteral("Line Z1"),
                  QStringLiteral("%1 Ω ∠ %2°").arg(valueText(d.z1Mag), valueText(d.z1Angle))},
                 {QStringLiteral("Line Z0"),
                  QStringLiteral("%1 Ω ∠ %2°").arg(valueText(d.z0Mag), valueText(d.z0Angle))},
                 {QStringLiteral("Characteristic"), qs(d.characteristic)},
                 {QStringLiteral("RCA"), QStringLiteral("%1°").arg(valueText(d.rcaAngle))},
                 {QStringLiteral("CT ratio"),
                  QStringLiteral("%1 / %2").arg(valueText(d.ctPrimary), valueText(d.ctSecondary))},
                 {QStringLiteral("VT ratio"),
                  QStringLiteral("%1 / %2").arg(valueText(d.vtPrimary),
                                                valueText(d.vtSecondary))}});
            std::vector<QStringList> zones;
            // Zones are named Z1, Z2, … in list order; the time prints without decimals.
            for (size_t i = 0; i < d.zones.size(); ++i) {
                const auto& z = d.zones[i];
                zones.push_back({QStringLiteral("Z%1").arg(i + 1), qs(z.direction),
                                 valueText(z.reachOhms), valueText(z.rReachPhaseOhms),
                                 valueText(z.rReachGroundOhms), valueText(z.alphaAngleDeg),
                                 QString::number(z.timeMs, 'f', 0)});
            }
            table({QStringLiteral("Zone"), QStringLiteral("Direction"), QStringLiteral("Reach (Ω)"),
                   QStringLiteral("R phase (Ω)"), QStringLiteral("R ground (Ω)"),
                   QStringLiteral("Angle (°)"), QStringLiteral("Time (ms)")},
                  zones);
        }
        if (flag(f, "includeOvercurrent", true)) {
            const auto& o = m_data.in.overcurrent;
            paragraph(QStringLiteral("Overcurrent protection settings"), sized(11, true));
            std::vector<QStringList> stages;
            auto add = [&](const std::vector<protection::OvercurrentStage>& list,
                           const QString& prefix) {
                // Phase stages print as S1, S2, … and earth-fault stages as E1, E2, …, one table
                // for both.
                for (size_t i = 0; i < list.size(); ++i)
                    stages.push_back({prefix + QString::number(i + 1), qs(list[i].curveType),
                                      valueText(list[i].pickupCurrent), valueText(list[i].tms)});
            };
            add(o.phaseStages, QStringLiteral("S"));
            add(o.efStages, QStringLiteral("E"));
            table({QStringLiteral("Stage"), QStringLiteral("Curve"), QStringLiteral("Pickup (A)"),
                   QStringLiteral("TMS / delay")},
                  stages);
            paragraph(QStringLiteral("CT ratio %1 / %2")
                          .arg(valueText(o.ctPrimary), valueText(o.ctSecondary)),
                      plain());
        }
    }

    void faultId(const json& f, int figure) {
        const auto* timeline = m_data.in.classification.get();
        paragraph(QStringLiteral("Fault classification"), sized(11, true));
        // No timeline or no segments gives only the notice and the caption.
        if (!timeline || timeline->segments.empty()) {
            paragraph(QStringLiteral("No fault detected."), italic());
            caption(QStringLiteral("Figure"), figure, str(f, "caption"), {});
            return;
        }
        std::vector<int> included;
        // Only non-negative integer indexes within the segment list are kept, duplicates included.
        // An empty or absent list includes every segment.
        if (f.contains("includedSegmentIndexes") && f["includedSegmentIndexes"].is_array())
            for (const auto& v : f["includedSegmentIndexes"])
                if (v.is_number_integer() && v.get<int>() >= 0 &&
                    v.get<size_t>() < timeline->segments.size())
                    included.push_back(v.get<int>());
        if (included.empty())
            for (size_t i = 0; i < timeline->segments.size(); ++i)
                included.push_back(static_cast<int>(i));
        std::vector<protection::FaultSegment> segments;
        std::vector<QStringList> rows;
        for (int i : included) {
            const auto& s = timeline->segments[static_cast<size_t>(i)];
            segments.push_back(s);
            rows.push_back(
                {QString::number(i + 1), qs(s.classification),
                 qs(s.type.empty() ? protection::faultCodeLabel(s.classification) : s.type),
                 msText(s.startMs), msText(s.endMs), msText(s.endMs - s.startMs)});
        }
        table({QStringLiteral("Segment"), QStringLiteral("Code"), QStringLiteral("Type"),
               QStringLiteral("Start (ms)"), QStringLiteral("End (ms)"),
               QStringLiteral("Duration (ms)")},
              rows);
        if (m_data.rec && flag(f, "showTimeline", true)) {
            // The timeline spans the whole recording, not just the included segments.
            auto [t0, t1] = m_data.bounds();
            image(drawFaultTimeline(segments, t0, t1));
        }
        // Currents and voltages at the middle of each segment.
        if (m_data.rec) {
            for (const bool currents : {true, false}) {
                if (!flag(f, currents ? "showCurrents" : "showVoltages", true))
                    continue;
                std::vector<int> positions;
                // At most the first six current, or voltage, channels in recording order are
                // tabulated.
                for (size_t i = 0; i < m_data.rec->analogChannels.size() && positions.size() < 6;
                     ++i) {
                    const auto& ch = m_data.rec->analogChannels[i];
                    if (currents ? analysis::isCurrentChannel(ch) : analysis::isVoltageChannel(ch))
                        positions.push_back(static_cast<int>(i));
                }
                if (positions.empty())
                    continue;
                QStringList headers{QStringLiteral("Segment")};
                for (int p : positions)
                    headers << QStringLiteral("%1 (%2)").arg(
                        qs(m_data.analogName(p)),
                        qs(m_data.rec->analogChannels[static_cast<size_t>(p)].unit));
                std::vector<QStringList> values;
                for (size_t k = 0; k < segments.size(); ++k) {
                    // Each value is the phasor magnitude at the segment's midpoint, e.g. 40 ms for
                    // a segment from 20 to 60 ms.
                    const double mid = (segments[k].startMs + segments[k].endMs) / 2;
                    QStringList row{QString::number(included[k] + 1)};
                    for (int p : positions)
                        row << valueText(phasorAt(m_data, p, mid).phasor.magnitude);
                    values.push_back(row);
                }
                paragraph(currents ? QStringLiteral("Currents (RMS phasor at segment middle)")
                                   : QStringLiteral("Voltages (RMS phasor at segment middle)"),
                          sized(9.5, true));
                table(headers, values);
            }
        }
        if (flag(f, "showAdvanced", false)) {
            paragraph(QStringLiteral("Method: %1").arg(qs(timeline->mode)), plain());
            for (const auto& note : timeline->notes)
                paragraph(qs(note), italic());
        }
        caption(QStringLiteral("Figure"), figure, str(f, "caption"),
                QStringLiteral("Fault classification"));
    }

    Data m_data;
    QTextDocument& m_doc;
    QTextCursor m_cursor;
    std::vector<std::pair<int, std::string>> m_headings;
    bool m_first = true;
    bool m_pageBreak = false;
    int m_images = 0;
};

// Builds the whole document in one pass; printing and plain text share this layout.
void layOut(const ReportPrintInput& input, QTextDocument& document, const PrintProgress& progress) {
    Writer writer(input, document);
    writer.write(progress);
}

}  // namespace

QByteArray printReportPdf(const ReportPrintInput& input, const PrintProgress& progress) {
    QTextDocument document;
    layOut(input, document, progress);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&buffer);
        pdf.setTitle(input.title);
        pdf.setCreator(QStringLiteral("Velmor"));
        pdf.setPageSize(QPageSize(QPageSize::A4));
        // The 18 mm margins on every side apply to each A4 page.
        pdf.setPageMargins(QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter);
        document.print(&pdf);
    }
    return bytes;
}

// Gives the same layout as the PDF, as plain text, without progress reports.
QString reportPlainText(const ReportPrintInput& input) {
    QTextDocument document;
    layOut(input, document, {});
    return document.toPlainText();
}

// Accepts only data:image/ URLs whose ";base64" marker comes before the first comma. Whitespace in
// the body is removed before decoding. Any failure gives a null image, which prints as "[Image
// missing]".
QImage imageFromDataUrl(const std::string& dataUrl) {
    if (dataUrl.rfind("data:image/", 0) != 0)
        return {};
    const auto comma = dataUrl.find(',');
    // find gives npos when ";base64" is absent, which is also greater than comma, so both cases
    // are rejected.
    if (comma == std::string::npos || dataUrl.find(";base64") > comma)
        return {};
    std::string body = dataUrl.substr(comma + 1);
    body.erase(
        std::remove_if(body.begin(), body.end(), [](unsigned char c) { return std::isspace(c); }),
        body.end());
    const auto bytes = comtrade::decodeBase64(body);
    if (!bytes)
        return {};
    QImage image;
    image.loadFromData(reinterpret_cast<const uchar*>(bytes->data()),
                       static_cast<int>(bytes->size()));
    return image;
}

// Inverse of imageFromDataUrl for PNG bytes: capture stores this string in the block's
// imageDataUrl.
std::string pngDataUrl(const QByteArray& png) {
    return "data:image/png;base64," + comtrade::encodeBase64(std::string_view(
                                          png.constData(), static_cast<size_t>(png.size())));
}

// Today's date in ISO form, yyyy-MM-dd.
std::string todayText() {
    return QDate::currentDate().toString(Qt::ISODate).toStdString();
}

// The print title is built from the station name and today's date.
QString reportPrintTitle(const std::string& stationName) {
    return qs(rp::printTitle(stationName, todayText()));
}

}  // namespace velmor::ui::report
