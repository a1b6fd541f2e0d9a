/*
 * Builds a scrollable settings page in which each control edits one key of the settings record
 * held by SettingsAccess. Each add* helper puts a control in a labelled row, connects the user's
 * choice to an updateGroup write and appends a refresher lambda to m_refreshers. refresh() runs
 * every refresher with the current record, once after all sections are built and again on each
 * SettingsAccess::changed signal, so controls follow edits made anywhere. The combo and check
 * refreshers block signals so that showing the record does not write it back. watchLibrary
 * subscribes to a LibraryStore, works out the usage figures on the notifying thread and posts them
 * to the UI thread through queued calls guarded by a QPointer; the unsubscribe callback is kept in
 * m_unwatch and run on rewatch or destruction.
 */
#include "ui/settings/settings_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/library/library_rules.h"
#include "core/settings/settings_input.h"
#include "store/library_store.h"
#include "ui/settings/settings_access.h"
#include "ui/settings/settings_controls.h"
#include "ui/viewer/viewer_icons.h"

namespace velmor::ui {

namespace st = velmor::settings;
using nlohmann::json;

namespace {

// Caps the width of m_content; the equal stretches on either side of it in the canvas layout
// centre the column once the window is wider than this.
constexpr int CONTENT_MAX_WIDTH = 760;
// Minimum width of every row's name label, so controls start at the same x across rows, including
// the hand-built Library row.
constexpr int LABEL_WIDTH = 150;

// Palette offered by the annotation colour swatches; the chosen text is checked with isColorText
// and lowercased before it is stored.
const QStringList ANNOTATION_COLORS = {QStringLiteral("#ef4444"), QStringLiteral("#f97316"),
                                       QStringLiteral("#eab308"), QStringLiteral("#22c55e"),
                                       QStringLiteral("#3b82f6"), QStringLiteral("#8b5cf6"),
                                       QStringLiteral("#6b7280"), QStringLiteral("#ec4899")};

// Shown alone when storage is persistent; setStoragePersistent appends NOT_PERSISTENT_NOTE, which
// begins with a space, when it is not.
const QString STORAGE_NOTE = QStringLiteral(
    "Kept on this computer only, in Velmor's app data. Deleting a recording from the library "
    "removes Velmor's copy; your original files are never changed.");
const QString NOT_PERSISTENT_NOTE = QStringLiteral(
    " If the disk gets almost full, this app data can be cleared, so keep your original files.");

// Returns record[group][key], or a static null json when the record or group is not an object or
// the key is absent. The contains checks must run before indexing, because const operator[] on a
// missing key is not allowed in nlohmann::json. The static object gives callers a reference that
// stays valid.
const json& member(const st::Settings& record, const char* group, const char* key) {
    static const json missing;
    if (!record.is_object() || !record.contains(group) || !record[group].is_object() ||
        !record[group].contains(key))
        return missing;
    return record[group][key];
}

// The stored member, or the default's when the record lacks it.
const json& valueOf(const st::Settings& record, const char* group, const char* key) {
    const json& stored = member(record, group, key);
    // A stored null, whether missing or explicitly null, falls back to DEFAULT_SETTINGS; if the
    // default also lacks the key, the static null comes back and callers apply their own fallback.
    return stored.is_null() ? member(st::DEFAULT_SETTINGS, group, key) : stored;
}

// Any non-number, null included, yields the caller's fallback, which is usually the control's
// minimum.
double numberOf(const json& value, double fallback) {
    return value.is_number() ? value.get<double>() : fallback;
}

// A whole number is stored as an integer, as the record's integer keys are.
json numberJson(double value) {
    // Whole values become int64 and others stay double: 12.0 is stored as 12 and 0.75 as 0.75. The
    // bound keeps the cast in the range where doubles hold integers exactly (about 2^53). NaN
    // fails the equality and infinity fails the bound, so both stay double.
    if (value == std::trunc(value) && std::abs(value) < 9.0e15)
        return json(int64_t(value));
    return json(value);
}

// Section-page title: the widget's own font, bold and enlarged 1.4 times.
QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    label->setFont(font);
    return label;
}

// Example: count 1 gives "1 recording, " followed by the formatted size; count 3 gives "3
// recordings, ...". The byte text comes from library::formatBytes.
QString usageText(const LibraryUsage& usage) {
    const QString count = QStringLiteral("%1 recording%2")
                              .arg(usage.count)
                              .arg(usage.count == 1 ? QString() : QStringLiteral("s"));
    return count + QStringLiteral(", ") +
           QString::fromStdString(library::formatBytes(double(usage.totalBytes)));
}

}  // namespace

// Builds in this order: the scroll frame, the title row, the five sections, then the saved note.
// Refreshers must all exist before the first refresh(), and the changed connection comes last so
// no refresh runs on a half-built page.
SettingsPage::SettingsPage(SettingsAccess& settings, QWidget* parent)
    : QWidget(parent), m_settings(settings) {
    setObjectName(QStringLiteral("settingsPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);

    // The 1/100/1 stretch factors hand nearly all spare width to m_content up to its maximum
    // width; beyond that the side stretches take the rest.
    auto* canvas = new QWidget(scroll);
    auto* canvasLayout = new QHBoxLayout(canvas);
    canvasLayout->addStretch(1);
    m_content = new QWidget(canvas);
    m_content->setMaximumWidth(CONTENT_MAX_WIDTH);
    m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    canvasLayout->addWidget(m_content, 100);
    canvasLayout->addStretch(1);
    scroll->setWidget(canvas);

    // addSection later casts m_content->layout() to QVBoxLayout, so this layout must stay a
    // QVBoxLayout set on m_content.
    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto* top = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->addWidget(heading(tr("Settings"), m_content));
    auto* line = new QLabel(
        tr("Configure defaults for the viewer, analysis engine, and recordings."), m_content);
    line->setObjectName(QStringLiteral("mutedText"));
    line->setWordWrap(true);
    titles->addWidget(line);
    top->addLayout(titles, 1);
    m_resetAll = new QPushButton(viewerIcon(QStringLiteral("reset")), tr("Reset All"), m_content);
    m_resetAll->setObjectName(QStringLiteral("resetAll"));
    top->addWidget(m_resetAll, 0, Qt::AlignTop);
    layout->addLayout(top);
    // The page does not reset its controls itself; it updates when SettingsAccess emits changed.
    connect(m_resetAll, &QPushButton::clicked, this, [this] { m_settings.resetAll(); });

    // addSection appends to the content layout, so this call order is the on-screen order. It
    // falls after the title row and before the saved note.
    buildAppearance();
    buildViewer();
    buildAnalysis();
    buildAnnotations();
    buildRecordings();

    auto* saved = new QLabel(tr("Settings are saved automatically on this computer."), m_content);
    saved->setObjectName(QStringLiteral("mutedText"));
    saved->setAlignment(Qt::AlignCenter);
    layout->addWidget(saved);
    layout->addStretch(1);

    refresh();
    connect(&m_settings, &SettingsAccess::changed, this, [this] { refresh(); });
}

// Removes the library listener registered by watchLibrary, if any; without a watch, m_unwatch is
// empty and nothing runs.
SettingsPage::~SettingsPage() {
    if (m_unwatch)
        m_unwatch();
}

// Matches on the header button's displayed text, so callers must pass the same translated title.
// The first match wins and nullptr means none. The nested expert section is included because
// buildAnalysis also adds it to m_sections.
SettingsSection* SettingsPage::section(const QString& title) const {
    for (SettingsSection* s : m_sections)
        if (s->headerButton()->text() == title)
            return s;
    return nullptr;
}

void SettingsPage::refresh() {
    // Each refresher sees the same record reference, read once per refresh.
    const st::Settings& record = m_settings.settings();
    for (const Refresh& refresh : m_refreshers)
        refresh(record);
}

// Copies resetGroup into a std::string so the lambda does not keep the raw pointer. The reset
// group need not match the title: the Recordings section resets "dashboard".
SettingsSection* SettingsPage::addSection(const QString& title, bool open, const char* resetGroup) {
    auto* section =
        new SettingsSection(title, open, tr("Reset %1 to defaults").arg(title), m_content);
    const std::string group = resetGroup;
    connect(section, &SettingsSection::resetRequested, this,
            [this, group] { m_settings.resetGroup(group); });
    static_cast<QVBoxLayout*>(m_content->layout())->addWidget(section);
    m_sections.push_back(section);
    return section;
}

// Lays out a two-row grid: the name label and a stretching control on top, and a smaller wrapped
// description spanning both columns below. The label becomes the control's buddy, and the control
// is reparented into the row and given the label and description as accessible text.
QWidget* SettingsPage::addRow(SettingsSection& section, const QString& label, QWidget* control,
                              const QString& description) {
    auto* row = new QWidget(&section);
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(2);
    auto* name = new QLabel(label, row);
    name->setMinimumWidth(LABEL_WIDTH);
    name->setBuddy(control);
    control->setParent(row);
    control->setAccessibleName(label);
    control->setAccessibleDescription(description);
    grid->addWidget(name, 0, 0, Qt::AlignVCenter);
    grid->addWidget(control, 0, 1);
    grid->setColumnStretch(1, 1);
    auto* text = new QLabel(description, row);
    text->setObjectName(QStringLiteral("mutedText"));
    text->setWordWrap(true);
    QFont small = text->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    text->setFont(small);
    grid->addWidget(text, 1, 0, 1, 2);
    section.body()->addWidget(row);
    return row;
}

SettingCombo* SettingsPage::addSelect(SettingsSection& section, const QString& label,
                                      const char* group, const char* key,
                                      const std::vector<std::pair<QString, QString>>& options,
                                      const QString& description, bool integerValues) {
    auto* combo = new SettingCombo;
    combo->setFocusPolicy(Qt::StrongFocus);
    // Each option's first element is stored as item data (the value written to the record) and the
    // second is the visible text.
    for (const auto& [value, text] : options)
        combo->addItem(text, value);
    addRow(section, label, combo, description);
    // Group and key are copied so the lambdas do not depend on the caller's char pointers living
    // on.
    const std::string g = group, k = key;
    // activated fires only on a user choice. Comparing against the effective value, defaults
    // included, skips the write when the user re-picks the current item. With integerValues, "60"
    // becomes the integer 60, so the comparison and the stored type match an integer record.
    connect(combo, &QComboBox::activated, this, [this, combo, g, k, integerValues](int index) {
        const QString value = combo->itemData(index).toString();
        const json stored = integerValues ? json(value.toInt()) : json(value.toStdString());
        if (valueOf(m_settings.settings(), g.c_str(), k.c_str()) == stored)
            return;
        m_settings.updateGroup(g, {{k, stored}});
    });
    // Strings are matched directly, and numbers are formatted with formatSettingValue so 50 finds
    // the item whose data is "50". Any other type gives empty text; then findData returns -1 and
    // the combo shows no selection. The blocker keeps this programmatic change from emitting the
    // combo's signals.
    m_refreshers.push_back([combo, g, k](const st::Settings& record) {
        const json& value = valueOf(record, g.c_str(), k.c_str());
        QString text;
        if (value.is_string())
            text = QString::fromStdString(value.get<std::string>());
        else if (value.is_number())
            text = QString::fromStdString(st::formatSettingValue(value.get<double>()));
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(combo->findData(text));
    });
    return combo;
}

void SettingsPage::addSlider(SettingsSection& section, const QString& label, const char* group,
                             const char* key, double min, double max, double step,
                             const QString& unit, const QString& description) {
    // The box holds the slider and a right-aligned value label. addRow gives the box the row's
    // accessible name and buddy, so both are moved to the slider just after.
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* slider = new SettingSlider({min, max, step}, unit, box);
    auto* shown = new QLabel(box);
    shown->setMinimumWidth(48);
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(slider, 1);
    layout->addWidget(shown);
    addRow(section, label, box, description);
    // The slider, not its box, is the control the label names.
    box->setAccessibleName(QString());
    box->setAccessibleDescription(QString());
    slider->setAccessibleName(label);
    slider->setAccessibleDescription(description);
    // box->parentWidget() is the row built by addRow. This relies on the row's name label, created
    // before the description, being the first QLabel found.
    box->parentWidget()->findChild<QLabel*>()->setBuddy(slider);
    const std::string g = group, k = key;
    // Updates the value label before writing. numberJson keeps whole steps as integers: a font
    // size of 12 is stored as 12, and a split ratio of 0.75 stays a double.
    connect(slider, &SettingSlider::valueChosen, this, [this, g, k, slider, shown](double value) {
        shown->setText(slider->text());
        m_settings.updateGroup(g, {{k, numberJson(value)}});
    });
    // A non-numeric stored value shows the slider at its range minimum; the value label is re-read
    // from the slider after it is set.
    m_refreshers.push_back([slider, shown, g, k](const st::Settings& record) {
        const json& value = valueOf(record, g.c_str(), k.c_str());
        slider->setSettingValue(numberOf(value, slider->range().min));
        shown->setText(slider->text());
    });
}

void SettingsPage::addCheck(SettingsSection& section, const QString& label, const char* group,
                            const char* key, const QString& description) {
    auto* check = new QCheckBox;
    addRow(section, label, check, description);
    const std::string g = group, k = key;
    // toggled also fires on setChecked, so the refresher's blocker is what keeps a refresh from
    // writing the value back.
    connect(check, &QCheckBox::toggled, this, [this, g, k](bool on) {
        m_settings.updateGroup(g, {{k, on}});
    });
    m_refreshers.push_back([check, g, k](const st::Settings& record) {
        const json& value = valueOf(record, g.c_str(), k.c_str());
        const QSignalBlocker block(check);
        // Anything but a stored or default boolean true shows as unchecked.
        check->setChecked(value.is_boolean() && value.get<bool>());
    });
}

void SettingsPage::addNumber(SettingsSection& section, const QString& label, const char* group,
                             const char* key, double min, double max, double step, bool whole,
                             const QString& description) {
    auto* field = new NumberField({min, max, step}, whole);
    addRow(section, label, field, description);
    const std::string g = group, k = key;
    connect(field, &NumberField::valueChosen, this, [this, g, k](double value) {
        m_settings.updateGroup(g, {{k, numberJson(value)}});
    });
    m_refreshers.push_back([field, g, k](const st::Settings& record) {
        // A missing or non-numeric value shows the field's minimum.
        field->setShownValue(numberOf(valueOf(record, g.c_str(), k.c_str()), field->minimum()));
    });
}

// Threshold keys live one level deeper, in analysis.faultDetection, so this helper takes no group.
// Each write sends only its own key inside a faultDetection object.
void SettingsPage::addThreshold(SettingsSection& section, const QString& label, const char* key,
                                double min, double max, double step, const QString& unit,
                                const QString& description) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* field = new NumberField({min, max, step}, false, box);
    layout->addWidget(field, 1);
    if (!unit.isEmpty())
        layout->addWidget(new QLabel(unit, box));
    addRow(section, label, box, description);
    box->setAccessibleName(QString());
    box->setAccessibleDescription(QString());
    field->setAccessibleName(label);
    field->setAccessibleDescription(description);
    // Same buddy fix as in addSlider, so the label's buddy becomes the field rather than the box.
    box->parentWidget()->findChild<QLabel*>()->setBuddy(field);
    const std::string k = key;
    connect(field, &NumberField::valueChosen, this, [this, k](double value) {
        m_settings.updateGroup("analysis", {{"faultDetection", {{k, numberJson(value)}}}});
    });
    m_refreshers.push_back([field, k](const st::Settings& record) {
        // Each key falls back separately: a stored faultDetection object that lacks k shows
        // DEFAULT_FAULT_DETECTION[k], and so does a non-object group or a non-numeric value.
        const json& group = valueOf(record, "analysis", "faultDetection");
        const json& fallback = st::DEFAULT_FAULT_DETECTION[k];
        const json& value = group.is_object() && group.contains(k) ? group[k] : fallback;
        field->setShownValue(numberOf(value, fallback.get<double>()));
    });
}

void SettingsPage::buildAppearance() {
    // Opens expanded; its header reset clears the "appearance" group.
    SettingsSection& s = *addSection(tr("Appearance"), true, "appearance");
    addSelect(s, tr("Theme"), "appearance", "theme", {{"light", tr("Light")}, {"dark", tr("Dark")}},
              tr("Controls the overall color scheme of the application."));
    addSelect(s, tr("Color std"), "appearance", "colorConvention",
              {{"IEC", tr("IEC (R-B-G)")}, {"ANSI", tr("ANSI (Blk-R-B)")}},
              tr("Phase color convention used for waveforms, phasors, and all channel "
                 "visualizations."));
    addSlider(s, tr("Font size"), "appearance", "chartFontSize", 8, 18, 1, QStringLiteral("px"),
              tr("Base font size for chart axis labels and tick marks."));
    addSlider(s, tr("Sidebar W"), "appearance", "defaultSidebarWidth", 160, 400, 8,
              QStringLiteral("px"),
              tr("Default width of the channel controls sidebar when opening a new file."));
}

void SettingsPage::buildViewer() {
    SettingsSection& s = *addSection(tr("Viewer"), true, "viewer");
    addSelect(s, tr("Drag mode"), "viewer", "defaultDragMode",
              {{"zoom", tr("Zoom")}, {"pan", tr("Pan")}},
              tr("Default mouse drag behavior on waveform charts. Zoom selects a region to "
                 "magnify; Pan scrolls the view."));
    addSelect(s, tr("Y-scale"), "viewer", "defaultYScaleMode",
              {{"fit", tr("Fit to data")}, {"proportional", tr("Proportional")}},
              tr("Fit scales each channel independently to fill its subplot. Proportional shares "
                 "a common scale so magnitudes are comparable."));
    addSelect(s, tr("Hover tooltip"), "viewer", "defaultHoverValueMode",
              {{"instant", tr("Instantaneous")}, {"rms", tr("RMS")}},
              tr("Default tooltip value when hovering over waveforms. Instantaneous shows the raw "
                 "sample value; RMS shows the one-cycle sliding-window magnitude."));
    addSelect(s, tr("Default tab"), "viewer", "defaultTab",
              {{"waveforms", tr("Waveforms")},
               {"phasors", tr("Phasors")},
               {"compute", tr("Compute")},
               {"power", tr("Power")},
               {"harmonics", tr("Harmonics")},
               {"readout", tr("Readout")}},
              tr("The tab shown by default when opening a new recording."));
    addSelect(s, tr("Group by"), "viewer", "defaultChannelGrouping",
              {{"none", tr("None")},
               {"type", tr("Type (V/I)")},
               {"phase", tr("Phase (A/B/C)")},
               {"custom", tr("Custom")}},
              tr("How channels are grouped in the sidebar. Type separates voltages and currents; "
                 "Phase groups by A/B/C."));
    // No unit is passed. The 0.05 step makes the values fractional, so numberJson keeps them as
    // doubles, except 0.5 to 0.95 values that happen to be whole, of which there are none.
    addSlider(s, tr("Split ratio"), "viewer", "defaultSplitRatio", 0.5, 0.95, 0.05, QString(),
              tr("Vertical split between analogue and digital waveform panels. Higher values give "
                 "more space to analogue channels."));
    addSlider(s, tr("Line width"), "viewer", "chartLineWidth", 0.5, 4, 0.5, QStringLiteral("px"),
              tr("Stroke width for waveform trace lines on all charts."));
    addCheck(s, tr("Show grid lines"), "viewer", "gridLines",
             tr("Display background grid lines on waveform chart axes."));
    addCheck(s, tr("Show digital panel"), "viewer", "defaultDigitalVisibility",
             tr("Show the digital (binary) channels panel below the analogue waveforms when a "
                "file is opened."));
}

void SettingsPage::buildAnalysis() {
    SettingsSection& s = *addSection(tr("Analysis"), true, "analysis");
    // integerValues makes 50 and 60 store as numbers; the refresher formats them back to "50" or
    // "60" to find the item.
    addSelect(s, tr("Frequency"), "analysis", "nominalFrequency",
              {{"50", tr("50 Hz")}, {"60", tr("60 Hz")}},
              tr("System nominal frequency used for DFT windowing, harmonic order spacing, and "
                 "per-unit calculations."),
              true);
    addSelect(s, tr("IEEE 519 class"), "analysis", "harmonicsVoltageClass",
              {{"below_69kv", tr("< 69 kV")},
               {"69kv_to_161kv", tr("69–161 kV")},
               {"above_161kv", tr("> 161 kV")}},
              tr("Voltage class for IEEE 519 harmonic distortion limits. Higher voltage classes "
                 "have stricter THD limits."));
    // whole=true restricts the field to integers from 5 to 50, which numberJson stores as
    // integers.
    addNumber(s, tr("Max harmonic"), "analysis", "harmonicsMaxOrder", 5, 50, 1, true,
              tr("Highest harmonic order to compute and display in the spectrum view."));
    addSelect(s, tr("Harmonics view"), "analysis", "harmonicsDefaultView",
              {{"spectrum", tr("Spectrum")}, {"trend", tr("Trend")}},
              tr("Default view when opening the Harmonics tab. Spectrum shows a bar chart; Trend "
                 "shows harmonic magnitudes over time."));

    // The expert section sits inside the Analysis body and starts collapsed. It is not made with
    // addSection, so its resetRequested is not connected and the button below resets it instead.
    // It is still added to m_sections so section() can find it.
    auto* expert = new SettingsSection(tr("Expert: Fault Thresholds"), false, QString(), &s);
    expert->setObjectName(QStringLiteral("expertThresholds"));
    expert->setFrameShape(QFrame::NoFrame);
    s.body()->addWidget(expert);
    m_sections.push_back(expert);
    SettingsSection& e = *expert;
    addThreshold(e, tr("Inception"), "inceptionThreshold", 0.01, 1, 0.01, QString(),
                 tr("RMS change rate (p.u./cycle) to trigger fault inception detection."));
    addThreshold(e, tr("Superimposed"), "superimposedThreshold", 0.01, 1, 0.01, QString(),
                 tr("Superimposed component threshold (p.u.) for high-speed fault detection."));
    addThreshold(e, tr("Clearance"), "clearanceThreshold", 0.01, 1, 0.01, QString(),
                 tr("RMS change rate (p.u./cycle) below which the fault is considered cleared."));
    addThreshold(e, tr("Min fault dur"), "minFaultDurationMs", 1, 100, 1, QStringLiteral("ms"),
                 tr("Minimum duration for a disturbance to be classified as a fault (rejects "
                    "transient spikes)."));
    addThreshold(e, tr("Trans. drop"), "transitionDropThreshold", 0.1, 1, 0.05, QString(),
                 tr("Voltage drop ratio (p.u.) to identify the pre-fault → fault transition "
                    "boundary."));
    addThreshold(e, tr("Unbalance"), "unbalanceThreshold", 0.01, 1, 0.01, QString(),
                 tr("Negative-sequence unbalance ratio above which a fault is classified as "
                    "unbalanced."));
    addThreshold(e, tr("Ground"), "groundThreshold", 0.01, 1, 0.01, QString(),
                 tr("Zero-sequence current ratio (p.u.) above which ground involvement is "
                    "declared."));
    addThreshold(e, tr("Phase drop"), "phaseDropThreshold", 0.1, 1, 0.05, QString(),
                 tr("Per-phase voltage drop ratio to identify faulted phases (e.g. 0.70 = 30% "
                    "drop)."));
    addThreshold(e, tr("Current rise"), "currentRiseThreshold", 1, 5, 0.1, QString(),
                 tr("Current rise multiplier above pre-fault RMS to confirm faulted phase "
                    "involvement."));
    // Writes the whole default faultDetection object in one update, replacing every threshold at
    // once.
    auto* reset = new QPushButton(tr("Reset thresholds to defaults"), &e);
    reset->setObjectName(QStringLiteral("resetThresholds"));
    e.body()->addWidget(reset, 0, Qt::AlignLeft);
    connect(reset, &QPushButton::clicked, this, [this] {
        m_settings.updateGroup("analysis", {{"faultDetection", st::DEFAULT_FAULT_DETECTION}});
    });
}

void SettingsPage::buildAnnotations() {
    // Starts collapsed; its header reset clears the "annotations" group.
    SettingsSection& s = *addSection(tr("Annotations"), false, "annotations");
    auto* swatches = new ColorSwatches(ANNOTATION_COLORS);
    addRow(s, tr("Default color"), swatches,
           tr("Default color for new annotations placed on waveform charts."));
    // Text that fails isColorText is dropped without a write. Valid text is lowercased first, so
    // uppercase hex letters are stored in lowercase.
    connect(swatches, &ColorSwatches::colorChosen, this, [this](const QString& color) {
        if (!st::isColorText(color.toStdString()))
            return;
        m_settings.updateGroup("annotations", {{"defaultColor", color.toLower().toStdString()}});
    });
    // A non-string value passes an empty QString to the swatches.
    m_refreshers.push_back([swatches](const st::Settings& record) {
        const json& value = valueOf(record, "annotations", "defaultColor");
        swatches->setColor(value.is_string() ? QString::fromStdString(value.get<std::string>())
                                             : QString());
    });
    addSelect(s, tr("Default type"), "annotations", "defaultType",
              {{"text-note", tr("Text Note")},
               {"event-marker", tr("Event Marker")},
               {"rms-stamp", tr("RMS Stamp")}},
              tr("Annotation type pre-selected when creating a new annotation."));
    addCheck(s, tr("Auto-annotate faults"), "annotations", "autoAnnotateFaults",
             tr("Automatically place event markers at detected fault inception and clearance "
                "times."));
}

void SettingsPage::buildRecordings() {
    // Titled Recordings, but its keys and its reset use the "dashboard" group.
    SettingsSection& s = *addSection(tr("Recordings"), false, "dashboard");
    std::vector<std::pair<QString, QString>> options;
    // Option value and label are copied with explicit lengths, so they need not be
    // null-terminated.
    for (const auto& option : library::LIBRARY_SORT_OPTIONS)
        options.emplace_back(QString::fromUtf8(option.value.data(), int(option.value.size())),
                             QString::fromUtf8(option.label.data(), int(option.label.size())));
    SettingCombo* combo = addSelect(s, tr("Sort by"), "dashboard", "defaultSortOrder", options,
                                    tr("Default sort order for the recordings library."));
    // The stored key shows as the library reads it: an unknown one as the default sort.
    m_refreshers.back() = [combo](const st::Settings& record) {
        const json& value = valueOf(record, "dashboard", "defaultSortOrder");
        const std::string key =
            library::normalizeSortKey(value.is_string() ? value.get<std::string>() : std::string());
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(combo->findData(QString::fromStdString(key)));
    };

    // Built by hand because it has no editable control: only a name label, the selectable usage
    // text and the storage note, with no buddy and no refresher.
    auto* row = new QWidget(&s);
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    auto* name = new QLabel(tr("Library"), row);
    name->setMinimumWidth(LABEL_WIDTH);
    // Placeholder until setLibraryUsage receives figures.
    m_library = new QLabel(QStringLiteral("..."), row);
    m_library->setObjectName(QStringLiteral("libraryUsage"));
    m_library->setAccessibleName(tr("Library"));
    m_library->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(name, 0, 0);
    grid->addWidget(m_library, 0, 1);
    grid->setColumnStretch(1, 1);
    m_note = new QLabel(STORAGE_NOTE, row);
    m_note->setObjectName(QStringLiteral("mutedText"));
    m_note->setWordWrap(true);
    grid->addWidget(m_note, 1, 0, 1, 2);
    s.body()->addWidget(row);
}

void SettingsPage::setLibraryUsage(std::optional<LibraryUsage> usage) {
    // nullopt, meaning not loaded or no snapshot, restores the placeholder.
    m_library->setText(usage ? usageText(*usage) : QStringLiteral("..."));
}

void SettingsPage::setStoragePersistent(bool persistent) {
    m_persistent = persistent;
    // Replaces the whole note each time, so repeated calls never stack the extra sentence.
    m_note->setText(persistent ? STORAGE_NOTE : STORAGE_NOTE + NOT_PERSISTENT_NOTE);
}

void SettingsPage::watchLibrary(store::LibraryStore& library) {
    // Drops any earlier subscription first, so the page listens to one library at a time.
    if (m_unwatch)
        m_unwatch();
    // Listeners and the storage job may outlive the page; every posted call checks self before
    // touching it.
    QPointer<SettingsPage> self(this);
    // Listeners run on the thread that changed the library; the figures are
    // taken there and shown on the UI thread.
    auto deliver = [self](const store::LibraryState& state) {
        std::optional<LibraryUsage> usage;
        // Usage is reported only for a Ready state with a snapshot, summing each recording's
        // sizeBytes. Any other state sends nullopt, which shows "...".
        if (state.status == store::LibraryStatus::Ready && state.snapshot) {
            LibraryUsage u;
            u.count = static_cast<long long>(state.snapshot->recordings.size());
            for (const auto& recording : state.snapshot->recordings)
                u.totalBytes += recording.sizeBytes;
            usage = u;
        }
        // Posted to qApp with a queued connection so it runs on the UI thread's event loop.
        // Because the context is qApp and not the page, the self check is what stops a call on a
        // deleted page.
        QMetaObject::invokeMethod(
            qApp,
            [self, usage] {
                if (self)
                    self->setLibraryUsage(usage);
            },
            Qt::QueuedConnection);
    };
    // The unsubscribe closure keeps the id and a reference to the library for the destructor or
    // the next watchLibrary.
    const int id = library.subscribe(deliver);
    m_unwatch = [&library, id] { library.unsubscribe(id); };
    // Reports the current state at once, so the line updates without waiting for the next change.
    deliver(library.state());
    library.enqueue([self](store::LibraryStore& store) {
        const store::StorageInfo info = store.getStorageInfo();
        // An unknown persistence status counts as persistent, so the extra warning appears only
        // when the store reports false.
        const bool persistent = info.persisted.value_or(true);
        QMetaObject::invokeMethod(
            qApp,
            [self, persistent] {
                if (self)
                    self->setStoragePersistent(persistent);
            },
            Qt::QueuedConnection);
        // Loading is requested in the same job, after the storage query.
        store.ensureLoaded();
    });
}

}  // namespace velmor::ui
