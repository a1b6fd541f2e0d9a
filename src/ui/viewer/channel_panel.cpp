/*
 * Builds the side panel that lists a recording's channels: an analog section (optionally grouped),
 * a digital section of checkboxes and a computed-signal section, where each analog or computed row
 * has a visibility box, a colour swatch, a name, measurement cells and an actions menu. setState
 * copies the view state and rebuilds the whole list only when a key built from everything that
 * shapes the rows has changed; otherwise it just refreshes the measurement cells. Row keys below
 * the analog count are analog channel indices, and higher keys index the computed signals. User
 * actions emit signals instead of changing this state, and the new state comes back through
 * setState.
 */
#include "ui/viewer/channel_panel.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <sstream>

#include "core/viewer/chart_rows.h"
#include "core/viewer/page_rules.h"
#include "core/viewer/viewer_texts.h"
#include "ui/viewer/display_scale_menu.h"
#include "ui/viewer/viewer_icons.h"

namespace velmor::ui {
namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The header strip and every row strip share these sizes, so each measurement column is 46 px wide
// with 2 px gaps and the headings line up over their values.
constexpr int CELL_WIDTH = 46;
constexpr int CELL_SPACING = 2;

const QStringList COLOR_PRESETS{"#ef4444", "#f59e0b", "#84cc16", "#10b981", "#06b6d4",
                                "#3b82f6", "#8b5cf6", "#ec4899", "#64748b", "#78716c"};

// Equal minimum and maximum sizes pin the button to a square of `size` px.
QString swatchStyle(const QString& color, int size) {
    return QStringLiteral(
               "QToolButton { background: %1; border: 1px solid rgba(0,0,0,0.2);"
               " border-radius: 5px; min-width: %2px; max-width: %2px; min-height: %2px;"
               " max-height: %2px; }")
        .arg(color)
        .arg(size);
}

// A 12 px rounded colour chip, the row's colour swatch.
QIcon swatchIcon(const QString& color) {
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0, 0, 0, 51));
    painter.setBrush(QColor(color));
    // The 0.5 px offset with an 11 px size puts the border on pixel centres inside the 12 px
    // pixmap. The pen's alpha of 51 is 20% opacity.
    painter.drawRoundedRect(QRectF(0.5, 0.5, 11, 11), 5, 5);
    painter.end();
    return QIcon(pixmap);
}

// Setting all three palette roles lets labels, buttons and checkboxes take the colour alike.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// A row's measurement columns (or their headers), drawn by one widget: a
// long channel list then builds, polishes and lays out a handful of widgets
// per row instead of a dozen.
class CellStrip : public QWidget {
public:
    // The strip starts hidden and becomes visible once setTexts gives it at least one text.
    CellStrip(QWidget* parent, bool monospace, const QColor& color)
        : QWidget(parent), m_color(color) {
        QFont small = font();
        if (monospace) {
            small.setFamily(QStringLiteral("monospace"));
            small.setStyleHint(QFont::Monospace);
        }
        small.setPixelSize(10);
        setFont(small);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        setAttribute(Qt::WA_TranslucentBackground);
        hide();
    }

    // Identical texts cost nothing. Geometry is recomputed only when the count changes, because
    // the width depends on the count alone.
    void setTexts(const QStringList& texts) {
        if (texts == m_texts)
            return;
        const bool resized = texts.size() != m_texts.size();
        m_texts = texts;
        if (resized)
            updateGeometry();
        setVisible(!m_texts.isEmpty());
        update();
    }

    // For example, 5 texts give 5×46 + 4×2 = 238 px; zero texts give a width of 0.
    QSize sizeHint() const override {
        const int n = int(m_texts.size());
        return {n * CELL_WIDTH + std::max(0, n - 1) * CELL_SPACING, fontMetrics().height()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Rows pass an invalid QColor and so follow the palette's text colour; the header passes a
        // fixed grey.
        painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
        for (int i = 0; i < m_texts.size(); ++i) {
            // Cell i starts at i×48 px, and its text is right-aligned inside the cell.
            const QRect box(i * (CELL_WIDTH + CELL_SPACING), 0, CELL_WIDTH, height());
            painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, m_texts[i]);
        }
    }

private:
    QColor m_color;
    QStringList m_texts;
};

QString cell(double v) {
    return q(velmor::viewer::formatPanelNumber(v));
}

// A missing or non-finite phase shows as an em dash; otherwise it shows one decimal place followed
// by a degree sign.
QString phaseCell(const std::optional<double>& degrees) {
    if (!degrees || !std::isfinite(*degrees))
        return QStringLiteral("—");
    return q(velmor::viewer::fixedText(*degrees, 1)) + QStringLiteral("°");
}

// A line edit that reports Escape, so an inline rename can be cancelled.
class RenameEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    std::function<void()> onEscape;

protected:
    // When no handler is set, Escape falls through to QLineEdit's own handling.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && onEscape) {
            onEscape();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

}  // namespace

// Plain pointers into one row's widgets. The Row objects themselves are heap-allocated, held in
// m_rows and deleted with qDeleteAll; their widgets belong to m_list.
struct ChannelPanel::Row {
    QWidget* widget = nullptr;
    QCheckBox* box = nullptr;
    QToolButton* swatch = nullptr;
    QLabel* name = nullptr;
    CellStrip* cells = nullptr;
};

ChannelPanel::ChannelPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("channelPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_header = new QWidget(this);
    auto* head = new QHBoxLayout(m_header);
    head->setContentsMargins(8, 4, 4, 4);
    auto* title = new QLabel(QStringLiteral("<b>Channels</b>"), m_header);
    head->addWidget(title);
    head->addStretch(1);
    m_scaleMenu = new DisplayScaleMenu(m_header);
    head->addWidget(m_scaleMenu);
    connect(m_scaleMenu, &DisplayScaleMenu::scalingChanged, this, &ChannelPanel::scalingChanged);
    m_measureToggle = new QToolButton(m_header);
    m_measureToggle->setObjectName(QStringLiteral("measurementsToggle"));
    m_measureToggle->setAutoRaise(true);
    m_measureToggle->setIcon(viewerIcon(QStringLiteral("readout")));
    connect(m_measureToggle, &QToolButton::clicked, this, [this] {
        setMeasurementsCollapsed(!m_measurementsCollapsed);
        emit measurementsToggled(m_measurementsCollapsed);
    });
    head->addWidget(m_measureToggle);
    outer->addWidget(m_header);

    // The items must stay in DeltaMetric's order, because the activated index is cast straight to
    // that enum.
    m_deltaChoice = new QComboBox(this);
    m_deltaChoice->setObjectName(QStringLiteral("deltaMetric"));
    m_deltaChoice->addItem(QStringLiteral("Δ Instant"));
    m_deltaChoice->addItem(QStringLiteral("Δ RMS"));
    m_deltaChoice->addItem(QStringLiteral("Δ Phase"));
    m_deltaChoice->setAccessibleName(QStringLiteral("Delta column"));
    m_deltaChoice->hide();
    connect(m_deltaChoice, &QComboBox::activated, this,
            [this](int index) { setDeltaMetric(DeltaMetric(index)); });
    outer->addWidget(m_deltaChoice, 0, Qt::AlignRight);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    m_list = new QWidget(scroll);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(4, 0, 4, 8);
    m_listLayout->setSpacing(1);
    scroll->setWidget(m_list);
    outer->addWidget(scroll, 1);
    // A zero timer, not a posted call: it runs after the events already
    // queued, with window-system input served in between.
    m_digitalRowsTimer = new QTimer(this);
    m_digitalRowsTimer->setSingleShot(true);
    m_digitalRowsTimer->setInterval(0);
    connect(m_digitalRowsTimer, &QTimer::timeout, this, &ChannelPanel::addDigitalRows);
    // Sets the toggle's tooltip and accessible name. Through refreshCells it also hides the toggle
    // until there is both a recording and a cursor.
    setMeasurementsCollapsed(false);
}

ChannelPanel::~ChannelPanel() {
    // Row structs are not QObjects, so they are deleted here; their widgets go with the Qt parent.
    qDeleteAll(m_rows);
}

int ChannelPanel::analogCount() const {
    return m_recording ? int(m_recording->analogChannels.size()) : 0;
}

const comtrade::ComputedSignal* ChannelPanel::computedAt(int key) const {
    // Computed keys follow the analog ones. For example, with 8 analog channels, key 10 maps to
    // computed index 2; an index out of range gives null.
    const int j = key - analogCount();
    return j >= 0 && j < int(m_computed.size()) ? &m_computed[size_t(j)] : nullptr;
}

QString ChannelPanel::displayName(int key) const {
    // A user rename wins; after that comes the analog channel's own name, then the computed
    // signal's name. A key that matches none of these gives an empty string.
    if (auto it = m_renames.find(key); it != m_renames.end())
        return q(it->second);
    if (key < analogCount())
        return q(m_recording->analogChannels[size_t(key)].name);
    if (auto* signal = computedAt(key))
        return q(signal->name);
    return {};
}

std::string ChannelPanel::rowUnit(int key) const {
    if (key < analogCount())
        return m_recording->analogChannels[size_t(key)].unit;
    if (auto* signal = computedAt(key))
        return signal->unit;
    return {};
}

void ChannelPanel::setState(std::shared_ptr<const comtrade::Recording> recording,
                            const velmor::viewer::ViewState& state,
                            const comtrade::ChannelScaleFactors& factors,
                            const std::set<int>* changingDigital) {
    // Only the pointer is compared, so a different Recording object counts as a new recording.
    const bool newRecording = recording != m_recording;
    m_recording = std::move(recording);
    m_visibleAnalog = state.visibleAnalog;
    m_visibleDigital = state.visibleDigital;
    m_inverted = state.channelInverted;
    m_renames = state.channelRenames;
    m_colors = state.channelColorOverrides;
    m_yOverrides = state.channelYOverrides;
    // The open Y-scale popover's "Clear override" button follows the incoming overrides, including
    // ones chosen inside it.
    if (m_yScaleClear)
        m_yScaleClear->setVisible(m_yOverrides.count(m_yScaleKey) > 0);
    m_colorScheme = state.colorScheme;
    m_groupBy = state.groupBy;
    m_customGroups = state.customGroups;
    m_factors = factors;
    // Only the computed definitions are kept, without their sample data; the panel uses their ids,
    // names, colours, visibility and sources.
    m_computed.clear();
    for (const auto& signal : state.computedSignals) {
        comtrade::ComputedSignal definition = signal;
        definition.data.clear();
        m_computed.push_back(std::move(definition));
    }
    // A change set supplied by the caller wins. Without one, the set is recomputed only for a new
    // recording and otherwise kept as it was.
    if (changingDigital) {
        m_changingDigital = *changingDigital;
    } else if (newRecording) {
        m_changingDigital =
            m_recording ? velmor::viewer::changingDigitalChannels(*m_recording) : std::set<int>{};
    }
    m_scaleMenu->setScaling(state.scalingConfig, m_recording
                                                     ? m_recording->analogChannels
                                                     : std::vector<comtrade::AnalogChannel>{});
    m_scaleMenu->setEnabled(m_recording != nullptr);

    // The key serialises everything that decides which rows exist and how they look: recording
    // identity, grouping, colour scheme, visibility, inversions, renames, colours, Y overrides,
    // computed definitions and custom groups. Measurements are left out, so cursor moves only
    // refresh the cells. Collapse flags are left out too, because their toggles call rebuild
    // themselves.
    std::ostringstream key;
    key << m_recording.get() << '|' << m_groupBy << '|' << m_colorScheme << '|';
    for (int i : m_visibleAnalog)
        key << i << ',';
    key << '|';
    for (int i : m_visibleDigital)
        key << i << ',';
    key << '|';
    for (int i : m_inverted)
        key << i << ',';
    for (const auto& [k, v] : m_renames)
        key << k << '=' << v << ';';
    for (const auto& [k, v] : m_colors)
        key << k << '=' << v << ';';
    for (const auto& [k, v] : m_yOverrides)
        key << k << '=' << v.kind << v.factor << v.min << v.max << ';';
    for (const auto& s : m_computed)
        key << s.id << s.visible << s.name << s.color << ';';
    for (const auto& g : m_customGroups) {
        key << g.label << ':';
        for (int i : g.channelIndices)
            key << i << ',';
    }
    // An unchanged key takes the cheap path and updates only the cells.
    if (key.str() != m_structureKey) {
        m_structureKey = key.str();
        rebuild();
    } else {
        refreshCells();
    }
}

QWidget* ChannelPanel::addSection(QVBoxLayout* layout, const QString& title, int count,
                                  bool* collapsed) {
    auto* header = new QWidget(m_list);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(2, 6, 2, 2);
    row->setSpacing(2);
    auto* toggle = new QToolButton(header);
    // The object and accessible names carry the title, which lets sectionButton find the toggle.
    toggle->setObjectName(QStringLiteral("section-") + title);
    toggle->setAutoRaise(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toggle->setText((*collapsed ? QStringLiteral("▸ ") : QStringLiteral("▾ ")) + title +
                    QStringLiteral(" (%1)").arg(count));
    toggle->setAccessibleName(title);
    QFont bold = toggle->font();
    bold.setBold(true);
    toggle->setFont(bold);
    connect(toggle, &QToolButton::clicked, this, [this, collapsed] {
        *collapsed = !*collapsed;
        rebuild();
    });
    row->addWidget(toggle);
    row->addStretch(1);
    layout->addWidget(header);
    return header;
}

QToolButton* ChannelPanel::sectionButton(const QString& text) const {
    // Widgets from an earlier rebuild stay children of m_list until their deferred deletion runs,
    // so a visible button with the text is preferred before falling back to any match.
    for (auto* button : m_list->findChildren<QToolButton*>()) {
        if (button->accessibleName() == text && button->isVisible())
            return button;
    }
    for (auto* button : m_list->findChildren<QToolButton*>()) {
        if (button->accessibleName() == text)
            return button;
    }
    return nullptr;
}

void ChannelPanel::rebuild() {
    // A new recording's digital rows follow in a turn of their own, so that
    // building a long list never keeps input waiting; later rebuilds (a box
    // ticked, a channel renamed) build them at once.
    const bool firstForRecording = m_builtFor != m_recording.get();
    m_builtFor = m_recording.get();
    m_digitalRowsPending = false;
    m_digitalRowsTimer->stop();
    // Row structs go first; their widgets are removed with the layout items below.
    qDeleteAll(m_rows);
    m_rows.clear();
    m_digitalBoxes.clear();
    m_headerCells = nullptr;
    m_columnHeader = nullptr;
    // Widgets are deleted later, not at once, because rebuild can run from a click on one of them
    // (a section toggle), and that sender must survive its own signal.
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    // With no recording, the list holds only a grey "No recording" label.
    if (!m_recording) {
        auto* empty = new QLabel(QStringLiteral("No recording"), m_list);
        setTextColor(empty, QColor(0x64, 0x74, 0x8b));
        m_listLayout->addWidget(empty);
        m_listLayout->addStretch(1);
        return;
    }
    const auto& recording = *m_recording;
    auto smallButton = [this](QWidget* parent, const QString& text, const QString& name) {
        auto* button = new QToolButton(parent);
        button->setText(text);
        button->setAccessibleName(name);
        button->setToolTip(name);
        button->setAutoRaise(true);
        return button;
    };

    // Analog section with the column header.
    auto* analogHeader = addSection(m_listLayout, QStringLiteral("Analog"),
                                    int(recording.analogChannels.size()), &m_analogCollapsed);
    auto* showAll = smallButton(analogHeader, QStringLiteral("Show all"),
                                QStringLiteral("Show all (analog + computed)"));
    auto* hideAll = smallButton(analogHeader, QStringLiteral("Hide all"),
                                QStringLiteral("Hide all (analog + computed)"));
    analogHeader->layout()->addWidget(showAll);
    analogHeader->layout()->addWidget(hideAll);
    connect(showAll, &QToolButton::clicked, this, [this] { emit allAnalogShown(true); });
    connect(hideAll, &QToolButton::clicked, this, [this] { emit allAnalogShown(false); });
    // The column header holds a stretch and then the header strip, so the headings sit at the
    // right edge like the rows' cells.
    m_columnHeader = new QWidget(m_list);
    auto* columns = new QHBoxLayout(m_columnHeader);
    columns->setContentsMargins(4, 0, 4, 0);
    columns->setSpacing(4);
    columns->addStretch(1);
    m_headerCells = new CellStrip(m_columnHeader, false, QColor(0x64, 0x74, 0x8b));
    columns->addWidget(m_headerCells);
    // The rows end with their actions button: an invisible twin keeps the
    // headings over their columns.
    auto* actionsGap = new QToolButton(m_columnHeader);
    actionsGap->setText(QStringLiteral("⋯"));
    actionsGap->setAutoRaise(true);
    QSizePolicy keepSpace = actionsGap->sizePolicy();
    keepSpace.setRetainSizeWhenHidden(true);
    actionsGap->setSizePolicy(keepSpace);
    // With a height of 1 px and its size kept while hidden, the twin takes up only the actions
    // button's width.
    actionsGap->setFixedHeight(1);
    actionsGap->hide();
    columns->addWidget(actionsGap);
    m_listLayout->addWidget(m_columnHeader);
    if (!m_analogCollapsed) {
        std::vector<int> all(recording.analogChannels.size());
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = int(i);
        std::set<int> grouped;
        auto addGroupHeader = [this](const QString& label) {
            auto* header = new QLabel(label, m_list);
            header->setObjectName(QStringLiteral("groupHeader"));
            setTextColor(header, QColor(0x47, 0x55, 0x69));
            QFont semiBold = header->font();
            semiBold.setWeight(QFont::DemiBold);
            header->setFont(semiBold);
            header->setContentsMargins(2, 4, 2, 0);
            header->setWordWrap(true);
            m_listLayout->addWidget(header);
        };
        // "custom" uses the user's groups. Any other value except "none" groups by channel type.
        // Grouped rows are indented one step, and channels left out of every group follow at
        // indent 0.
        if (m_groupBy == "custom") {
            for (const auto& group : m_customGroups) {
                // A channel listed by two groups shows under the first only,
                // as in the chart: each channel has one row here.
                std::vector<int> members;
                for (int i : group.channelIndices) {
                    // Out-of-range indices, channels already placed and repeats inside the same
                    // group are skipped.
                    if (i >= 0 && i < int(all.size()) && !grouped.count(i) &&
                        std::find(members.begin(), members.end(), i) == members.end())
                        members.push_back(i);
                }
                if (members.empty())
                    continue;
                addGroupHeader(q(group.label));
                for (int i : members) {
                    addAnalogRow(m_listLayout, i, 1);
                    grouped.insert(i);
                }
            }
        } else if (m_groupBy != "none") {
            for (const auto& group :
                 velmor::viewer::groupChannelsByType(recording.analogChannels, all, m_renames)) {
                // A type group with a single member gets no header; its channel falls to the
                // ungrouped tail.
                if (group.members.size() < 2)
                    continue;
                addGroupHeader(q(group.label));
                for (int i : group.members) {
                    addAnalogRow(m_listLayout, i, 1);
                    grouped.insert(i);
                }
            }
        }
        // The remaining analog channels are added in index order.
        for (int i : all) {
            if (!grouped.count(i))
                addAnalogRow(m_listLayout, i, 0);
        }
    }

    if (!recording.digitalChannels.empty()) {
        auto* digitalHeader =
            addSection(m_listLayout, QStringLiteral("Digital"),
                       int(recording.digitalChannels.size()), &m_digitalCollapsed);
        auto* dShow = smallButton(digitalHeader, QStringLiteral("All"), QStringLiteral("Show all"));
        auto* dHide =
            smallButton(digitalHeader, QStringLiteral("None"), QStringLiteral("Hide all"));
        auto* dChanged = smallButton(digitalHeader, QStringLiteral("Changed"),
                                     QStringLiteral("Show only changed signals"));
        for (auto* b : {dShow, dHide, dChanged})
            digitalHeader->layout()->addWidget(b);
        // The three toggles mirror the current selection; a "custom" selection leaves all three
        // unchecked.
        const QString selection = digitalSelectionState();
        dShow->setCheckable(true);
        dHide->setCheckable(true);
        dChanged->setCheckable(true);
        dShow->setChecked(selection == QLatin1String("all"));
        dHide->setChecked(selection == QLatin1String("none"));
        dChanged->setChecked(selection == QLatin1String("changed"));
        connect(dShow, &QToolButton::clicked, this, [this] { emit allDigitalShown(true); });
        connect(dHide, &QToolButton::clicked, this, [this] { emit allDigitalShown(false); });
        connect(dChanged, &QToolButton::clicked, this, [this] { emit changedDigitalShown(); });
        if (!m_digitalCollapsed) {
            // Records the layout position where the digital rows go. The computed section and the
            // final stretch are appended after it, and the digital rows are later inserted at this
            // position.
            m_digitalRowsAt = m_listLayout->count();
            m_digitalRowsPending = true;
            if (!firstForRecording)
                addDigitalRows();
            else
                m_digitalRowsTimer->start();
        }
    }

    if (!m_computed.empty()) {
        addSection(m_listLayout, QStringLiteral("Computed"), int(m_computed.size()),
                   &m_computedCollapsed);
        if (!m_computedCollapsed) {
            // Computed rows use keys starting at analogCount(), matching computedAt.
            for (size_t j = 0; j < m_computed.size(); ++j)
                addAnalogRow(m_listLayout, analogCount() + int(j), 0);
        }
    }
    m_listLayout->addStretch(1);
    // Fills the cells of the rows just built from the current measurements.
    refreshCells();
}

void ChannelPanel::addAnalogRow(QVBoxLayout* layout, int key, int indent) {
    auto* row = new Row;
    row->widget = new QWidget(m_list);
    row->widget->setObjectName(QStringLiteral("channelRow-%1").arg(key));
    row->widget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(
        row->widget, &QWidget::customContextMenuRequested, this,
        [this, key, w = row->widget](const QPoint& pos) { showRowMenu(key, w->mapToGlobal(pos)); });
    auto* h = new QHBoxLayout(row->widget);
    h->setContentsMargins(4 + indent * 12, 1, 4, 1);
    h->setSpacing(4);
    const bool computed = key >= analogCount();
    const comtrade::ComputedSignal* signal = computed ? computedAt(key) : nullptr;
    row->box = new QCheckBox(row->widget);
    // A computed row's box comes from the definition's flag; an analog row's box comes from the
    // visible set.
    row->box->setChecked(computed ? signal->visible : m_visibleAnalog.count(key) > 0);
    row->box->setAccessibleName(QStringLiteral("Show ") + displayName(key));
    connect(row->box, &QCheckBox::clicked, this, [this, key, computed](bool on) {
        if (computed) {
            // The id is looked up at click time; if the key no longer maps to a computed signal,
            // nothing is emitted.
            if (auto* s = computedAt(key))
                emit computedToggled(q(s->id), on);
        } else {
            emit analogToggled(key, on);
        }
    });
    h->addWidget(row->box);
    row->swatch = new QToolButton(row->widget);
    row->swatch->setAccessibleName(displayName(key) + QStringLiteral(" color"));
    row->swatch->setAutoRaise(true);
    row->swatch->setIconSize(QSize(12, 12));
    // Drawn once per colour: a recording's rows share a handful of them.
    const QString color = rowColor(key);
    // Icons are cached by colour string in m_swatchIcons, and the cache outlives rebuilds.
    auto icon = m_swatchIcons.constFind(color);
    if (icon == m_swatchIcons.constEnd())
        icon = m_swatchIcons.insert(color, swatchIcon(color));
    row->swatch->setIcon(*icon);
    connect(row->swatch, &QToolButton::clicked, this, [this, key] { openColorPopover(key); });
    h->addWidget(row->swatch);
    QString text = displayName(key);
    if (!computed && m_inverted.count(key))
        text += QStringLiteral(" (inv)");
    row->name = new QLabel(text, row->widget);
    row->name->setObjectName(QStringLiteral("channelName"));
    row->name->setTextFormat(Qt::PlainText);
    row->name->setMinimumWidth(40);
    // The Ignored horizontal policy lets a long name shrink down to 40 px instead of widening the
    // panel.
    row->name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QString tooltip = displayName(key);
    const std::string unit = rowUnit(key);
    if (!unit.empty())
        tooltip += QStringLiteral(" [") + q(unit) + QStringLiteral("]");
    // For computed rows, the name-and-unit tooltip is replaced by the list of source names and the
    // template type with underscores shown as spaces. A source resolves to an analog name, then a
    // computed name, and otherwise to its bare number.
    if (signal) {
        QStringList sources;
        for (int s : signal->sourceChannelIndices) {
            sources << (s >= 0 && s < analogCount()
                            ? q(m_recording->analogChannels[size_t(s)].name)
                            : (computedAt(s) ? q(computedAt(s)->name) : QString::number(s)));
        }
        tooltip = QStringLiteral("Source: ") + sources.join(QStringLiteral(", ")) +
                  QStringLiteral("\nType: ") +
                  q(signal->templateType).replace(QLatin1Char('_'), QLatin1Char(' '));
    }
    row->name->setToolTip(tooltip);
    // The arrow marks a channel that carries a Y-scale override.
    if (m_yOverrides.count(key)) {
        row->name->setText(row->name->text() + QStringLiteral(" ↕"));
    }
    h->addWidget(row->name, 1);
    row->cells = new CellStrip(row->widget, true, QColor());
    h->addWidget(row->cells);
    auto* more = new QToolButton(row->widget);
    more->setText(QStringLiteral("⋯"));
    more->setAutoRaise(true);
    more->setAccessibleName(QStringLiteral("Channel actions"));
    connect(more, &QToolButton::clicked, this,
            [this, key, more] { showRowMenu(key, more->mapToGlobal(QPoint(0, more->height()))); });
    h->addWidget(more);
    layout->addWidget(row->widget);
    m_rows.insert(key, row);
}

void ChannelPanel::addDigitalRows() {
    // The pending flag makes the work run once, whichever comes first: the timer, digitalBox, or
    // nothing at all if a rebuild has cleared the flag.
    if (!m_digitalRowsPending || !m_recording)
        return;
    m_digitalRowsPending = false;
    m_digitalRowsTimer->stop();
    // Rows are inserted one after another from the recorded position, which keeps the digital
    // channels in order ahead of the computed section.
    int at = m_digitalRowsAt;
    for (size_t i = 0; i < m_recording->digitalChannels.size(); ++i)
        addDigitalRow(at++, int(i));
}

void ChannelPanel::addDigitalRow(int position, int index) {
    auto* box = new QCheckBox(q(m_recording->digitalChannels[size_t(index)].name), m_list);
    box->setObjectName(QStringLiteral("digitalRow-%1").arg(index));
    box->setChecked(m_visibleDigital.count(index) > 0);
    // Channels that are not in the change set are shown greyed out.
    if (!m_changingDigital.count(index))
        setTextColor(box, QColor(0x94, 0xa3, 0xb8));
    connect(box, &QCheckBox::clicked, this,
            [this, index](bool on) { emit digitalToggled(index, on); });
    m_listLayout->insertWidget(position, box);
    m_digitalBoxes.insert(index, box);
}

// The checks run in order, so when every channel changes and all of them are visible, the result
// is "all" rather than "changed".
QString ChannelPanel::digitalSelectionState() const {
    if (!m_recording)
        return QStringLiteral("none");
    const size_t total = m_recording->digitalChannels.size();
    if (m_visibleDigital.empty())
        return QStringLiteral("none");
    if (m_visibleDigital.size() == total)
        return QStringLiteral("all");
    if (m_visibleDigital == m_changingDigital)
        return QStringLiteral("changed");
    return QStringLiteral("custom");
}

QString ChannelPanel::rowColor(int key) const {
    // The colour is chosen in this order: a user override, then the scheme's colour for an analog
    // channel, then the computed signal's own colour; an unknown key gives an empty string.
    if (auto it = m_colors.find(key); it != m_colors.end())
        return q(it->second);
    if (key < analogCount()) {
        return q(velmor::viewer::getChannelColor(m_recording->analogChannels[size_t(key)], key,
                                                 m_colorScheme));
    }
    if (auto* signal = computedAt(key))
        return q(signal->color);
    return {};
}

void ChannelPanel::setMeasurements(const PanelMeasurements& measurements) {
    m_measurements = measurements;
    refreshCells();
}

void ChannelPanel::setMeasurementsCollapsed(bool collapsed) {
    m_measurementsCollapsed = collapsed;
    const QString text = collapsed ? QStringLiteral("Show measurement columns")
                                   : QStringLiteral("Hide measurement columns");
    m_measureToggle->setToolTip(text);
    m_measureToggle->setAccessibleName(text);
    refreshCells();
}

void ChannelPanel::setDeltaMetric(DeltaMetric metric) {
    m_deltaMetric = metric;
    m_deltaChoice->setCurrentIndex(int(metric));
    refreshCells();
}

QStringList ChannelPanel::measurementHeaders() const {
    const auto& m = m_measurements;
    // Dual mode needs cursor A or cursor B; single mode needs the cursor time.
    const bool anyCursor = m.dualCursorMode ? (m.cursorA || m.cursorB) : m.cursorTime.has_value();
    // No columns appear without a cursor, while the columns are collapsed, or without a recording.
    if (!anyCursor || m_measurementsCollapsed || !m_recording)
        return {};
    if (!m.dualCursorMode) {
        return {QStringLiteral("RMS"), QStringLiteral("Pk+"), QStringLiteral("Pk-"),
                QStringLiteral("Inst"), QStringLiteral("Phase")};
    }
    // The last dual-mode heading follows the chosen delta metric.
    const QString delta = m_deltaMetric == DeltaMetric::Instant ? QStringLiteral("ΔInst")
                          : m_deltaMetric == DeltaMetric::Rms   ? QStringLiteral("ΔRMS")
                                                                : QStringLiteral("Δ∠");
    return {QStringLiteral("InstA"),
            QStringLiteral("InstB"),
            QStringLiteral("RmsA"),
            QStringLiteral("RmsB"),
            QStringLiteral("∠A"),
            QStringLiteral("∠B"),
            delta};
}

QStringList ChannelPanel::measurementCells(int key) const {
    const QStringList headers = measurementHeaders();
    if (headers.isEmpty() || !m_recording)
        return {};
    const auto& m = m_measurements;
    // Measurements are looked up by channel key: the analog index, or the computed signal's id.
    const auto name = key < analogCount() ? velmor::viewer::ChannelKey::analog(size_t(key))
                                          : velmor::viewer::ChannelKey::computed(
                                                computedAt(key) ? computedAt(key)->id : "");
    if (!m.dualCursorMode) {
        auto it = m.main.info.find(name);
        // A channel with no measurement shows a dash in each column, as many as there are headers.
        if (it == m.main.info.end())
            return QStringList(headers.size(), QStringLiteral("—"));
        const auto& info = it->second;
        return {cell(info.rms), cell(info.peakPos), cell(info.peakNeg), cell(info.instant),
                phaseCell(info.phase)};
    }
    // An unset cursor is treated the same as a missing measurement.
    const auto a = m.cursorA ? m.atA.find(name) : m.atA.end();
    const auto b = m.cursorB ? m.atB.find(name) : m.atB.end();
    const bool hasA = a != m.atA.end();
    const bool hasB = b != m.atB.end();
    const QString dash = QStringLiteral("—");
    QString delta = dash;
    // A delta needs both cursors and is computed as B minus A. For example, an instant of 10 at A
    // and 12.5 at B gives 2.5. A phase delta also needs both phases; otherwise the cell stays a
    // dash.
    if (hasA && hasB) {
        switch (m_deltaMetric) {
            case DeltaMetric::Instant:
                delta = cell(b->second.instant - a->second.instant);
                break;
            case DeltaMetric::Rms:
                delta = cell(b->second.rms - a->second.rms);
                break;
            case DeltaMetric::Phase:
                if (a->second.phase && b->second.phase) {
                    delta =
                        phaseCell(velmor::viewer::phaseDelta(*a->second.phase, *b->second.phase));
                }
                break;
        }
    }
    return {hasA ? cell(a->second.instant) : dash,
            hasB ? cell(b->second.instant) : dash,
            hasA ? cell(a->second.rms) : dash,
            hasB ? cell(b->second.rms) : dash,
            hasA ? phaseCell(a->second.phase) : dash,
            hasB ? phaseCell(b->second.phase) : dash,
            delta};
}

void ChannelPanel::refreshCells() {
    const QStringList headers = measurementHeaders();
    const auto& m = m_measurements;
    const bool anyCursor = m.dualCursorMode ? (m.cursorA || m.cursorB) : m.cursorTime.has_value();
    // The toggle stays visible while the columns are collapsed, so they can be shown again.
    m_measureToggle->setVisible(anyCursor && m_recording);
    m_deltaChoice->setVisible(!headers.isEmpty() && m.dualCursorMode);
    if (m_columnHeader)
        m_columnHeader->setVisible(!headers.isEmpty());
    if (m_headerCells)
        static_cast<CellStrip*>(m_headerCells)->setTexts(headers);
    // Only analog and computed rows have strips; digital checkboxes have no cells.
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it)
        it.value()->cells->setTexts(measurementCells(it.key()));
}

QStringList ChannelPanel::analogRowNames() const {
    // Walks the layout in display order and matches each widget against the rows, so the names
    // follow grouping order and computed rows are left out.
    QStringList names;
    for (int i = 0; i < m_listLayout->count(); ++i) {
        QWidget* w = m_listLayout->itemAt(i)->widget();
        if (!w)
            continue;
        for (auto it = m_rows.begin(); it != m_rows.end(); ++it) {
            if (it.value()->widget == w && it.key() < analogCount())
                names << displayName(it.key());
        }
    }
    return names;
}

QCheckBox* ChannelPanel::visibilityBox(int key) const {
    auto* row = m_rows.value(key);
    return row ? row->box : nullptr;
}

QCheckBox* ChannelPanel::digitalBox(int index) const {
    // Asked for before its turn came, the list is completed now.
    const_cast<ChannelPanel*>(this)->addDigitalRows();
    return m_digitalBoxes.value(index);
}

void ChannelPanel::showRowMenu(int key, const QPoint& globalPos) {
    // The menu is a stack object run modally by exec. Invert is offered only for analog channels,
    // and delete only for computed ones.
    QMenu menu(this);
    const bool computed = key >= analogCount();
    menu.addAction(QStringLiteral("Solo (hide all others)"), this,
                   [this, key] { emit soloRequested(key); });
    if (!computed) {
        auto* invert = menu.addAction(QStringLiteral("Invert"), this,
                                      [this, key] { emit invertToggled(key); });
        invert->setCheckable(true);
        invert->setChecked(m_inverted.count(key) > 0);
    }
    menu.addAction(QStringLiteral("Rename…"), this, [this, key] { beginRename(key); });
    menu.addAction(QStringLiteral("Color…"), this, [this, key] { openColorPopover(key); });
    menu.addAction(QStringLiteral("Y-scale…"), this, [this, key] { openYScalePopover(key); });
    if (computed) {
        menu.addSeparator();
        menu.addAction(QStringLiteral("Delete computed signal"), this, [this, key] {
            if (auto* s = computedAt(key))
                emit computedRemoved(q(s->id));
        });
    }
    menu.exec(globalPos);
}

void ChannelPanel::beginRename(int key) {
    // The editor is placed in the name label's slot and the label is hidden. The shared flag keeps
    // a second ending, such as an editingFinished after Escape or one raised as the editor loses
    // focus, from emitting anything.
    Row* row = m_rows.value(key);
    if (!row)
        return;
    auto* edit = new RenameEdit(displayName(key), row->widget);
    edit->setObjectName(QStringLiteral("renameEditor"));
    edit->setPlaceholderText(key < analogCount() ? q(m_recording->analogChannels[size_t(key)].name)
                                                 : QString());
    auto* layout = static_cast<QHBoxLayout*>(row->widget->layout());
    layout->insertWidget(layout->indexOf(row->name), edit, 1);
    row->name->hide();
    edit->setFocus();
    edit->selectAll();
    auto finished = std::make_shared<bool>(false);
    auto close = [row, edit, finished] {
        *finished = true;
        row->name->show();
        edit->deleteLater();
    };
    edit->onEscape = close;
    connect(edit, &QLineEdit::editingFinished, this, [this, key, edit, close, finished] {
        if (*finished)
            return;
        // The name is trimmed before it is emitted; an empty result is still emitted.
        const QString name = edit->text().trimmed();
        close();
        emit renamed(key, name);
    });
}

QFrame* ChannelPanel::openColorPopover(int key) {
    // Closing the previous popover first keeps at most one open.
    if (m_popover)
        m_popover->close();
    auto* popup = new QFrame(this, Qt::Popup);
    // The popup deletes itself on close, and its children and the connections that use it go with
    // it.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setObjectName(QStringLiteral("colorPopover"));
    popup->setFrameShape(QFrame::StyledPanel);
    m_popover = popup;
    auto* v = new QVBoxLayout(popup);
    v->addWidget(new QLabel(
        QStringLiteral("<b>%1</b> · color").arg(displayName(key).toHtmlEscaped()), popup));
    auto* grid = new QGridLayout;
    for (int i = 0; i < COLOR_PRESETS.size(); ++i) {
        auto* swatch = new QToolButton(popup);
        swatch->setStyleSheet(swatchStyle(COLOR_PRESETS[i], 16));
        swatch->setAccessibleName(COLOR_PRESETS[i]);
        swatch->setToolTip(COLOR_PRESETS[i]);
        connect(swatch, &QToolButton::clicked, this, [this, key, popup, color = COLOR_PRESETS[i]] {
            emit colorChosen(key, color);
            popup->close();
        });
        // The ten presets fill a five-column grid of two rows; for example, preset 7 lands at row
        // 1, column 2.
        grid->addWidget(swatch, i / 5, i % 5);
    }
    v->addLayout(grid);
    v->addWidget(new QLabel(QStringLiteral("Custom"), popup));
    auto* customRow = new QHBoxLayout;
    auto* preview = new QLabel(popup);
    preview->setFixedSize(18, 18);
    auto* text = new QLineEdit(rowColor(key), popup);
    text->setObjectName(QStringLiteral("customColor"));
    auto* set = new QPushButton(QStringLiteral("Set"), popup);
    auto updatePreview = [preview, text, set] {
        // Set is enabled only while the text parses as a QColor; the preview turns transparent
        // otherwise.
        const QColor color(text->text().trimmed());
        set->setEnabled(color.isValid());
        preview->setStyleSheet(
            QStringLiteral("background:%1;border:1px solid #cbd5e1;border-radius:3px;")
                .arg(color.isValid() ? color.name() : QStringLiteral("transparent")));
    };
    updatePreview();
    connect(text, &QLineEdit::textChanged, popup, updatePreview);
    auto apply = [this, key, text, popup] {
        const QColor color(text->text().trimmed());
        if (!color.isValid())
            return;
        // name() emits the "#rrggbb" form, so a colour name such as "red" is sent as "#ff0000".
        emit colorChosen(key, color.name());
        popup->close();
    };
    connect(text, &QLineEdit::returnPressed, popup, apply);
    connect(set, &QPushButton::clicked, popup, apply);
    customRow->addWidget(preview);
    customRow->addWidget(text, 1);
    customRow->addWidget(set);
    v->addLayout(customRow);
    auto* reset = new QPushButton(QStringLiteral("Reset to default"), popup);
    connect(reset, &QPushButton::clicked, this, [this, key, popup] {
        // nullopt asks for the override to be dropped, so the channel returns to its default
        // colour.
        emit colorChosen(key, std::nullopt);
        popup->close();
    });
    v->addWidget(reset);
    popup->adjustSize();
    // Both popovers open at a fixed offset from the panel's corner, not at the row.
    popup->move(mapToGlobal(QPoint(24, 40)));
    popup->show();
    return popup;
}

QFrame* ChannelPanel::openYScalePopover(int key) {
    if (m_popover)
        m_popover->close();
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setObjectName(QStringLiteral("yScalePopover"));
    popup->setFrameShape(QFrame::StyledPanel);
    m_popover = popup;
    const std::optional<velmor::viewer::YOverride> current =
        m_yOverrides.count(key) ? std::optional(m_yOverrides.at(key)) : std::nullopt;
    auto* v = new QVBoxLayout(popup);
    v->addWidget(new QLabel(
        QStringLiteral("<b>%1</b> · Y-scale").arg(displayName(key).toHtmlEscaped()), popup));
    auto* follow = new QRadioButton(QStringLiteral("Follow global"), popup);
    auto* fit = new QRadioButton(QStringLiteral("Fit this channel"), popup);
    auto* manual = new QRadioButton(QStringLiteral("Manual"), popup);
    // No override selects "Follow global", kind "fit" selects "Fit this channel", and any other
    // kind selects "Manual".
    follow->setChecked(!current);
    fit->setChecked(current && current->kind == "fit");
    manual->setChecked(current && current->kind != "fit");
    for (auto* b : {follow, fit, manual})
        v->addWidget(b);
    auto* manualBox = new QWidget(popup);
    auto* mv = new QVBoxLayout(manualBox);
    mv->setContentsMargins(16, 0, 0, 0);
    auto* steps = new QHBoxLayout;
    auto* half = new QPushButton(QStringLiteral("÷2"), manualBox);
    auto* twice = new QPushButton(QStringLiteral("×2"), manualBox);
    auto* resetManual = new QPushButton(QStringLiteral("Reset"), manualBox);
    auto* advanced = new QPushButton(QStringLiteral("Advanced"), manualBox);
    advanced->setCheckable(true);
    for (auto* b : {half, twice, resetManual, advanced})
        steps->addWidget(b);
    mv->addLayout(steps);
    auto* range = new QWidget(manualBox);
    auto* rg = new QHBoxLayout(range);
    rg->setContentsMargins(0, 0, 0, 0);
    auto* minField = new QLineEdit(range);
    auto* maxField = new QLineEdit(range);
    minField->setPlaceholderText(QStringLiteral("Min"));
    maxField->setPlaceholderText(QStringLiteral("Max"));
    minField->setAccessibleName(QStringLiteral("Min"));
    maxField->setAccessibleName(QStringLiteral("Max"));
    // Min and max are filled in only for a manual-range override.
    if (current && current->kind == "manual-range") {
        minField->setText(QString::number(current->min));
        maxField->setText(QString::number(current->max));
    }
    auto* applyRange = new QPushButton(QStringLiteral("Apply range"), range);
    rg->addWidget(new QLabel(QStringLiteral("Min"), range));
    rg->addWidget(minField);
    rg->addWidget(new QLabel(QStringLiteral("Max"), range));
    rg->addWidget(maxField);
    rg->addWidget(applyRange);
    mv->addWidget(range);
    v->addWidget(manualBox);
    auto updateRange = [minField, maxField, applyRange] {
        bool okMin = false, okMax = false;
        const double lo = minField->text().toDouble(&okMin);
        const double hi = maxField->text().toDouble(&okMax);
        // Apply is enabled only when both fields parse as finite numbers and min < max; for
        // example, "5" and "5" leave it disabled.
        applyRange->setEnabled(okMin && okMax && std::isfinite(lo) && std::isfinite(hi) && lo < hi);
    };
    updateRange();
    connect(minField, &QLineEdit::textChanged, popup, updateRange);
    connect(maxField, &QLineEdit::textChanged, popup, updateRange);
    // The range fields show only for a manual-range override; the Advanced button toggles them
    // after that.
    range->setVisible(current && current->kind == "manual-range");
    advanced->setChecked(range->isVisible());
    manualBox->setVisible(manual->isChecked());
    connect(advanced, &QPushButton::toggled, range, &QWidget::setVisible);
    connect(manual, &QRadioButton::toggled, manualBox, [manualBox, popup](bool on) {
        manualBox->setVisible(on);
        popup->adjustSize();
    });
    // "Clear override" is offered exactly while the channel carries an
    // override, including one chosen or cleared while the popover is open.
    auto* clear = new QPushButton(QStringLiteral("Clear override"), popup);
    clear->setObjectName(QStringLiteral("clearYOverride"));
    clear->setVisible(current.has_value());
    v->addWidget(clear);
    // These let setState keep this button in step with the overrides while the popover is open.
    m_yScaleClear = clear;
    m_yScaleKey = key;
    // choose updates the clear button and the size at once, without waiting for setState.
    auto choose = [this, key, clear, popup](const std::optional<velmor::viewer::YOverride>& next) {
        clear->setVisible(next.has_value());
        popup->adjustSize();
        emit yOverrideChosen(key, next);
    };
    connect(follow, &QRadioButton::clicked, this, [choose] { choose(std::nullopt); });
    connect(fit, &QRadioButton::clicked, this,
            [choose] { choose(velmor::viewer::YOverride{"fit"}); });
    // The factor is captured when the popover opens, so re-selecting Manual restores an existing
    // manual-scale factor, or 1 otherwise.
    const double factor = current && current->kind == "manual-scale" ? current->factor : 1;
    connect(manual, &QRadioButton::clicked, this, [choose, factor] {
        choose(velmor::viewer::YOverride{"manual-scale", factor});
    });
    // The factor is read from m_yOverrides at click time, so clicks compound once setState has
    // returned each result. For example, ×2 from no override gives 2, then 4; ÷2 from no override
    // gives 0.5.
    auto scaled = [this, key, choose](double by) {
        velmor::viewer::YOverride next{"manual-scale", 1};
        if (auto it = m_yOverrides.find(key);
            it != m_yOverrides.end() && it->second.kind == "manual-scale") {
            next.factor = it->second.factor;
        }
        next.factor *= by;
        choose(next);
    };
    connect(half, &QPushButton::clicked, this, [scaled] { scaled(0.5); });
    connect(twice, &QPushButton::clicked, this, [scaled] { scaled(2); });
    // Reset drops the override entirely and closes the popover, the same as "Clear override".
    connect(resetManual, &QPushButton::clicked, this, [this, key, popup] {
        emit yOverrideChosen(key, std::nullopt);
        popup->close();
    });
    connect(applyRange, &QPushButton::clicked, this, [choose, minField, maxField] {
        velmor::viewer::YOverride next{"manual-range"};
        // The values are not checked again here, because the button is enabled only when
        // updateRange has accepted both.
        next.min = minField->text().toDouble();
        next.max = maxField->text().toDouble();
        choose(next);
    });
    connect(clear, &QPushButton::clicked, this, [this, key, popup] {
        emit yOverrideChosen(key, std::nullopt);
        popup->close();
    });
    popup->adjustSize();
    popup->move(mapToGlobal(QPoint(24, 40)));
    popup->show();
    return popup;
}

}  // namespace velmor::ui
