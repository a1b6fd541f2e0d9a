// The settings panel of the "Differential Protection" tab. It is rebuilt
// from the settings and the latest analysis whenever either changes; every
// control commits a whole new DifferentialSettings through the page (the
// "Existing" channel rows and the segment being edited stay with the tab).

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "core/viewer/differential_view.h"
#include "core/viewer/viewer_texts.h"
#include "ui/protection/differential_view.h"

namespace velmor::ui {

namespace vv = velmor::viewer;
namespace pr = velmor::protection;

namespace {

// Builds the tab's settings panel as a column of collapsible sections (channels, signal,
// transformer, characteristic curve, trip signal, classification) on a new root widget, then swaps
// that root into the scroll area `m_panel`. Most handlers copy the settings snapshot `s`, change
// one field and pass the copy to `edit`. The precomputed channel rows and the custom-segment
// editor work differently: they change `m_precomputed` or `m_editor` in place and then call
// `requestAnalysis`, `buildPanel` or commit segments. Which sections are open is kept in
// `m_sectionOpen`, so it survives each rebuild. The two lookup methods find widgets by the object
// names that `buildPanel` assigns.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Creates a grey, word-wrapped hint label. Plain-text format keeps channel names or messages
// containing '<' from being read as rich text.
QLabel* muted(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: #6b7b79;"));
    return l;
}

// A group caption inside a combo box: shown, not choosable.
void addGroupCaption(QComboBox* c, const QString& text) {
    // The item data is the string "group", so `toInt` fails on it and `chosen` yields nullopt if a
    // caption ever becomes current.
    c->addItem(text, QStringLiteral("group"));
    // Captions are only greyed and made unselectable when the combo uses a QStandardItemModel,
    // which is QComboBox's default model.
    if (auto* model = qobject_cast<QStandardItemModel*>(c->model())) {
        auto* item = model->item(c->count() - 1);
        // Clearing both selectable and enabled makes the popup show the caption but refuse to pick
        // it.
        item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
        QFont f = item->font();
        f.setBold(true);
        item->setFont(f);
    }
}

// A channel selector: the placeholder, the preferred channels, then "All
// Analog" with every channel. Item data: the analog position, −1 for none.
QComboBox* channelCombo(QWidget* parent, const QString& placeholder,
                        const std::vector<vv::CurrentChannelOption>& preferred,
                        const std::vector<comtrade::AnalogChannel>& channels,
                        std::optional<int> current) {
    auto* c = new QComboBox(parent);
    c->setAccessibleName(placeholder);
    c->setObjectName(placeholder);
    // The placeholder carries −1, which `chosen` maps to "no channel".
    c->addItem(placeholder, -1);
    for (const auto& o : preferred)
        c->addItem(q(o.text), o.index);
    addGroupCaption(c, QObject::tr("All Analog"));
    // Preferred options carry their own analog index, so a channel can appear twice. `findData`
    // returns the first match, so a current channel that is also preferred selects the preferred
    // entry.
    for (size_t i = 0; i < channels.size(); ++i)
        c->addItem(q(channels[i].name), static_cast<int>(i));
    // With no current channel, the combo stays on the placeholder, which became current when it
    // was added first.
    if (current) {
        const int i = c->findData(*current);
        // An index that matches no item, such as one past the recording's channel count, shows the
        // placeholder instead. This runs before any caller connects `currentIndexChanged`, so the
        // initial selection commits nothing.
        c->setCurrentIndex(i < 0 ? 0 : i);
    }
    return c;
}

// Returns nullopt for the placeholder (−1) and for data that is not an integer, such as a group
// caption. Otherwise it returns the analog position.
std::optional<int> chosen(QComboBox* c) {
    bool ok = false;
    const int v = c->currentData().toInt(&ok);
    if (!ok || v < 0)
        return std::nullopt;
    return v;
}

}  // namespace

// Looks the section up by the "section-" object name given in `buildPanel`. Returns null before
// the first build, or when there were no classification summaries to show.
QWidget* DifferentialView::classificationSection() const {
    return m_panel->findChild<QWidget*>(QStringLiteral("section-Classification"));
}

// Returns null unless the custom segment editor is showing, since only that branch creates the
// label.
QLabel* DifferentialView::segmentError() const {
    return m_panel->findChild<QLabel*>(QStringLiteral("segmentError"));
}

// Handlers capture `s` by value, a copy taken at build time. Each committed change is therefore
// applied to the settings as they stood when this panel was built. The segment-editor commit is
// the exception: it reads `m_settings` at click time.
void DifferentialView::buildPanel() {
    auto* root = new QWidget;
    auto* layout = new QVBoxLayout(root);
    const auto s = m_settings;
    // Null when no analysis is available. Every use below checks it first.
    const auto* a = m_analysis.get();
    const bool compute = m_mode == vv::COMPUTE_MODE;
    // A static empty list gives `channels` something to refer to when no recording is loaded.
    static const std::vector<comtrade::AnalogChannel> noChannels;
    const auto& channels = m_recording ? m_recording->analogChannels : noChannels;
    // Checked in the rating handler, so a late `editingFinished` does nothing once the view is
    // gone.
    QPointer<DifferentialView> self(this);

    // Returns the form of a new collapsible section. `m_sectionOpen[title]` inserts false for an
    // unseen title, so sections start closed.
    auto section = [&](const std::string& title) {
        auto* head = new QToolButton(root);
        head->setText(q(title));
        head->setAccessibleName(q(title));
        head->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        head->setAutoRaise(true);
        head->setCheckable(true);
        const bool open = m_sectionOpen[title];
        head->setChecked(open);
        head->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        layout->addWidget(head);
        auto* body = new QWidget(root);
        // This object name is what `classificationSection` searches for.
        body->setObjectName(q("section-" + title));
        auto* form = new QFormLayout(body);
        form->setContentsMargins(8, 0, 0, 8);
        body->setVisible(open);
        layout->addWidget(body);
        // Using `body` as the connection context ties the connection's lifetime to this build's
        // widgets.
        connect(head, &QToolButton::toggled, body, [this, title, head, body](bool on) {
            m_sectionOpen[title] = on;
            body->setVisible(on);
            head->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
            // Opening the characteristic also switches the curve on.
            if (on && title == "Characteristic Curve" && !m_settings.relaySettings.showCurve) {
                auto next = m_settings;
                next.relaySettings.showCurve = true;
                edit(next);
            }
        });
        return form;
    };
    auto button = [&](const QString& text, QWidget* parent) {
        auto* b = new QPushButton(text, parent);
        b->setAccessibleName(text);
        return b;
    };

    // --- Channels ---
    {
        auto* f = section("Channels");
        // Compute mode edits raw per-side channel pairs. Otherwise the rows pick precomputed
        // differential and bias channels.
        if (compute) {
            if (vv::offersDetectedPairs(s, m_setup.detectedPairs)) {
                auto* apply = button(q(vv::applyPairsLabel(m_setup.detectedPairs.size())), root);
                f->addRow(apply);
                // Replaces every phase configuration with the detected pairs at once, discarding
                // the current rows.
                connect(apply, &QPushButton::clicked, this, [this, s] {
                    auto next = s;
                    next.phaseConfigs = vv::phaseConfigsFromPairs(m_setup.detectedPairs);
                    edit(next);
                });
            }
            // Computed once and shared by every side selector below.
            const auto preferred = vv::currentChannelOptions(channels);
            for (size_t row = 0; row < s.phaseConfigs.size(); ++row) {
                const auto& c = s.phaseConfigs[row];
                auto* head = new QWidget(root);
                auto* h = new QHBoxLayout(head);
                h->setContentsMargins(0, 4, 0, 0);
                auto* name = new QLabel(tr("Phase %1").arg(q(c.phase)), head);
                QFont bf = name->font();
                bf.setBold(true);
                name->setFont(bf);
                h->addWidget(name);
                h->addStretch(1);
                // A remove button appears only when there is more than one phase, so at least one
                // phase always remains.
                if (s.phaseConfigs.size() > 1) {
                    auto* remove = new QToolButton(head);
                    remove->setText(QStringLiteral("✕"));
                    remove->setToolTip(tr("Remove phase %1").arg(q(c.phase)));
                    remove->setAccessibleName(remove->toolTip());
                    h->addWidget(remove);
                    connect(remove, &QToolButton::clicked, this,
                            [this, s, row] { edit(vv::withPhaseRemoved(s, row)); });
                }
                f->addRow(head);
                // Builds one side selector. Its handler writes the chosen index into this row's
                // copy through `set` and commits the copy. Choosing the placeholder stores
                // nullopt.
                auto side = [&](const QString& placeholder, std::optional<int> current,
                                std::function<void(pr::PhaseConfig&, std::optional<int>)> set) {
                    auto* combo = channelCombo(root, placeholder, preferred, channels, current);
                    connect(combo, &QComboBox::currentIndexChanged, this,
                            [this, s, row, combo, set] {
                                auto next = s;
                                set(next.phaseConfigs[row], chosen(combo));
                                edit(next);
                            });
                    return combo;
                };
                f->addRow(
                    side(tr("Side 1..."), c.hvChannelIndex,
                         [](pr::PhaseConfig& p, std::optional<int> v) { p.hvChannelIndex = v; }));
                f->addRow(
                    side(tr("Side 2..."), c.lvChannelIndex,
                         [](pr::PhaseConfig& p, std::optional<int> v) { p.lvChannelIndex = v; }));
                // The third-side row appears only when a third channel is already set. Otherwise
                // "Add winding" is offered once both sides 1 and 2 are chosen.
                if (c.tvChannelIndex) {
                    auto* line = new QWidget(root);
                    auto* lh = new QHBoxLayout(line);
                    lh->setContentsMargins(0, 0, 0, 0);
                    lh->addWidget(side(tr("Side 3..."), *c.tvChannelIndex,
                                       [](pr::PhaseConfig& p, std::optional<int> v) {
                                           p.tvChannelIndex = v;
                                       }),
                                  1);
                    auto* remove = new QToolButton(line);
                    remove->setText(QStringLiteral("✕"));
                    remove->setToolTip(tr("Remove winding 3"));
                    remove->setAccessibleName(tr("Remove winding 3"));
                    lh->addWidget(remove);
                    connect(remove, &QToolButton::clicked, this,
                            [this, s, row] { edit(vv::withoutThirdWinding(s, row)); });
                    f->addRow(line);
                } else if (c.hvChannelIndex && c.lvChannelIndex) {
                    auto* add = button(tr("Add winding"), root);
                    f->addRow(add);
                    connect(add, &QPushButton::clicked, this,
                            [this, s, row] { edit(vv::withThirdWinding(s, row)); });
                }
            }
            // Phases can be added up to a maximum of three.
            if (s.phaseConfigs.size() < 3) {
                auto* add = button(tr("Add phase"), root);
                f->addRow(add);
                connect(add, &QPushButton::clicked, this,
                        [this, s] { edit(vv::withPhaseAdded(s)); });
            }
        } else {
            std::vector<vv::CurrentChannelOption> diffs, biases;
            // The preferred entries come from the detected precomputed channels when there are
            // any. Otherwise only the placeholder and "All Analog" are listed.
            if (m_setup.detectedPrecomputed) {
                for (const auto& d : m_setup.detectedPrecomputed->diffChannels)
                    diffs.push_back({d.index, d.name});
                for (const auto& b : m_setup.detectedPrecomputed->biasChannels)
                    biases.push_back({b.index, b.name});
            }
            // These rows live in `m_precomputed`, not in the settings. Changes are written in
            // place and followed by `requestAnalysis` instead of `edit`.
            for (size_t row = 0; row < m_precomputed.size(); ++row) {
                const auto& p = m_precomputed[row];
                auto* name = new QLabel(tr("Phase %1").arg(q(p.phase)), root);
                QFont bf = name->font();
                bf.setBold(true);
                name->setFont(bf);
                f->addRow(name);
                auto* d = channelCombo(root, tr("Idiff..."), diffs, channels, p.diffIndex);
                auto* b = channelCombo(root, tr("Ibias..."), biases, channels, p.biasIndex);
                f->addRow(d);
                f->addRow(b);
                // No rebuild is needed here, since the combo already shows the new choice.
                connect(d, &QComboBox::currentIndexChanged, this, [this, row, d] {
                    m_precomputed[row].diffIndex = chosen(d);
                    requestAnalysis();
                });
                connect(b, &QComboBox::currentIndexChanged, this, [this, row, b] {
                    m_precomputed[row].biasIndex = chosen(b);
                    requestAnalysis();
                });
            }
            if (m_precomputed.size() < 3) {
                auto* add = button(tr("Add phase"), root);
                f->addRow(add);
                connect(add, &QPushButton::clicked, this, [this] {
                    // Name-only phase configs are built so that `nextPhaseName` can pick a name
                    // not yet used.
                    std::vector<pr::PhaseConfig> names;
                    for (const auto& p : m_precomputed)
                        names.push_back({p.phase, std::nullopt, std::nullopt, std::nullopt});
                    m_precomputed.push_back({pr::nextPhaseName(names), std::nullopt, std::nullopt});
                    // The settings do not change here, so the panel is rebuilt directly to show
                    // the new row.
                    buildPanel();
                });
            }
        }
    }

    // False when there are no phases. When every phase has a third winding, the Signal section
    // below is omitted.
    const bool allThree =
        !s.phaseConfigs.empty() &&
        std::all_of(s.phaseConfigs.begin(), s.phaseConfigs.end(),
                    [](const pr::PhaseConfig& c) { return c.tvChannelIndex.has_value(); });
    // Any third winding adds the TV rating, TV vector group and TV filter controls.
    const bool anyThird =
        std::any_of(s.phaseConfigs.begin(), s.phaseConfigs.end(),
                    [](const pr::PhaseConfig& c) { return c.tvChannelIndex.has_value(); });

    // --- Signal ---
    if (compute && !allThree) {
        auto* f = section("Signal");
        // Builds a row of exclusive radios; they are exclusive because they share the parent
        // `box`. `pick` gets the option's position. Using `clicked` rather than `toggled` means
        // `setChecked` during the build commits nothing.
        auto radios = [&](const QString& caption,
                          const std::vector<std::pair<QString, QString>>& options, int checked,
                          std::function<void(int)> pick) {
            auto* box = new QWidget(root);
            auto* h = new QHBoxLayout(box);
            h->setContentsMargins(0, 0, 0, 0);
            for (size_t i = 0; i < options.size(); ++i) {
                auto* r = new QRadioButton(options[i].first, box);
                r->setAccessibleName(options[i].first);
                r->setChecked(int(i) == checked);
                h->addWidget(r);
                if (!options[i].second.isEmpty())
                    h->addWidget(muted(options[i].second, box));
                connect(r, &QRadioButton::clicked, this, [pick, i] { pick(int(i)); });
            }
            h->addStretch(1);
            f->addRow(caption, box);
        };
        radios(tr("Bias Factor"),
               {{QStringLiteral("0.5"), tr("Half")}, {QStringLiteral("1.0"), tr("Full")}},
               s.biasFactor == 1 ? 1 : 0, [this, s](int i) {
                   auto next = s;
                   next.biasFactor = i == 1 ? 1.0 : 0.5;
                   edit(next);
               });
        radios(tr("CT Polarity"), {{QStringLiteral("I1−I2"), {}}, {QStringLiteral("I1+I2"), {}}},
               s.polarityMode == "add" ? 1 : 0, [this, s](int i) {
                   auto next = s;
                   next.polarityMode = i == 1 ? "add" : "subtract";
                   edit(next);
               });
        // The recommendation row appears only when the analysis has a polarity verdict that
        // differs from the current mode.
        if (a && a->polarity && a->polarity->recommended != s.polarityMode) {
            auto* line = new QWidget(root);
            auto* h = new QHBoxLayout(line);
            h->setContentsMargins(0, 0, 0, 0);
            const QString rec = a->polarity->recommended == "add" ? QStringLiteral("I1+I2")
                                                                  : QStringLiteral("I1−I2");
            auto* text = new QLabel(tr("Recommended: ") + rec, line);
            text->setObjectName(QStringLiteral("recommendedPolarity"));
            h->addWidget(text);
            auto* apply = button(tr("Apply"), line);
            h->addWidget(apply);
            h->addStretch(1);
            f->addRow(line);
            // The mode is copied into the handler so it does not depend on the analysis object
            // staying alive.
            const std::string mode = a->polarity->recommended;
            connect(apply, &QPushButton::clicked, this, [this, s, mode] {
                auto next = s;
                next.polarityMode = mode;
                edit(next);
            });
        }
    }

    // --- Transformer ---
    if (compute) {
        auto* f = section("Transformer");
        const auto& t = s.transformerSettings;
        auto* enable = new QCheckBox(tr("Enable compensation"), root);
        enable->setChecked(t.enabled);
        f->addRow(enable);
        connect(enable, &QCheckBox::toggled, this, [this, s](bool on) {
            auto next = s;
            next.transformerSettings.enabled = on;
            edit(next);
        });
        // Taps are computed as if compensation were enabled, so the tap hints show even while the
        // checkbox is off.
        auto shownTaps = t;
        shownTaps.enabled = true;
        const auto taps = pr::differentialTaps(shownTaps, s.phaseConfigs, channels);
        // Builds a rating text field with an optional tap hint next to it.
        auto rating = [&](const QString& name, double value, std::optional<double> tap,
                          std::function<void(pr::TransformerSettings&, double)> set) {
            auto* box = new QWidget(root);
            auto* h = new QHBoxLayout(box);
            h->setContentsMargins(0, 0, 0, 0);
            auto* e = new QLineEdit(q(vv::jsNumberText(value)), box);
            e->setAccessibleName(name);
            e->setObjectName(name);
            h->addWidget(e, 1);
            if (tap)
                h->addWidget(muted(q(vv::tapText(*tap)), box));
            // `editingFinished` also fires when focus leaves an untouched field. Comparing against
            // the text shown at build time prevents committing unchanged values.
            const QString shown = e->text();
            connect(e, &QLineEdit::editingFinished, this, [this, self, e, shown, name, s, set] {
                if (!self || e->text() == shown)
                    return;
                bool ok = false;
                // The C locale fixes the decimal point to '.', whatever the system locale. For
                // example, "1,5" fails to parse and is reverted.
                const double v = QLocale::c().toDouble(e->text().trimmed(), &ok);
                // A failed parse or a value rejected by `acceptedRating` both lead to the revert
                // branch.
                const auto accepted = ok ? vv::acceptedRating(v) : std::nullopt;
                if (!accepted) {
                    // Restores the last committed text; the error toast is shown only if the
                    // service provides one.
                    e->setText(shown);
                    if (services().errorToast)
                        services().errorToast(
                            tr("Invalid value"),
                            tr("%1 must be a number greater than zero.").arg(name));
                    return;
                }
                auto next = s;
                set(next.transformerSettings, *accepted);
                edit(next);
            });
            f->addRow(name, box);
        };
        rating(tr("Rated MVA"), t.ratedMVA, std::nullopt,
               [](pr::TransformerSettings& x, double v) { x.ratedMVA = v; });
        rating(tr("HV (kV)"), t.hvKV, taps.tapHV,
               [](pr::TransformerSettings& x, double v) { x.hvKV = v; });
        rating(tr("LV (kV)"), t.lvKV, taps.tapLV,
               [](pr::TransformerSettings& x, double v) { x.lvKV = v; });
        // An unset TV rating is displayed as 33. It is stored only if the user changes the text,
        // because unchanged text is ignored.
        if (anyThird)
            rating(tr("TV (kV)"), t.tvKV.value_or(33), taps.tapTV,
                   [](pr::TransformerSettings& x, double v) { x.tvKV = v; });
        // `pick` turns the chosen group value into a complete new settings object. For the main
        // group, `withVectorGroup` builds it, so the change may not be limited to the one field.
        auto groupCombo = [&](const QString& name, const std::string& current,
                              std::function<pr::DifferentialSettings(const std::string&)> pick) {
            auto* c = new QComboBox(root);
            c->setAccessibleName(name);
            for (const auto& o : pr::VECTOR_GROUP_OPTIONS)
                c->addItem(q(vv::vectorGroupLabel(o)), q(o.value));
            const int i = c->findData(q(current));
            // An unknown stored group shows the first option. Because the signal is connected
            // afterwards, this is not committed.
            c->setCurrentIndex(i < 0 ? 0 : i);
            connect(c, &QComboBox::currentIndexChanged, this,
                    [this, c, pick] { edit(pick(c->currentData().toString().toStdString())); });
            f->addRow(name, c);
        };
        groupCombo(tr("Vector Group"), t.vectorGroup,
                   [s](const std::string& g) { return vv::withVectorGroup(s, g); });
        if (anyThird)
            groupCombo(tr("TV Vector Group"), t.tvVectorGroup.value_or("Yy0"),
                       [s](const std::string& g) {
                           auto next = s;
                           next.transformerSettings.tvVectorGroup = g;
                           return next;
                       });
        auto* side = new QComboBox(root);
        side->setAccessibleName(tr("Compensate side"));
        side->addItem(tr("Auto (LV)"), QStringLiteral("auto"));
        side->addItem(tr("Side 1 (HV)"), QStringLiteral("hv"));
        side->addItem(tr("Side 2 (LV)"), QStringLiteral("lv"));
        // An unknown stored side selects "Auto (LV)", which is index 0.
        side->setCurrentIndex(std::max(0, side->findData(q(t.compensateSide))));
        f->addRow(tr("Compensate side"), side);
        connect(side, &QComboBox::currentIndexChanged, this, [this, s, side] {
            auto next = s;
            next.transformerSettings.compensateSide = side->currentData().toString().toStdString();
            edit(next);
        });
        auto* filters = new QWidget(root);
        auto* fh = new QHBoxLayout(filters);
        fh->setContentsMargins(0, 0, 0, 0);
        // Adds one zero-sequence filter checkbox to the shared row.
        auto filter = [&](const QString& name, bool on,
                          std::function<void(pr::TransformerSettings&, bool)> set) {
            auto* b = new QCheckBox(name, filters);
            b->setChecked(on);
            fh->addWidget(b);
            connect(b, &QCheckBox::toggled, this, [this, s, set](bool v) {
                auto next = s;
                set(next.transformerSettings, v);
                edit(next);
            });
        };
        filter(tr("HV"), t.zeroSeqFilterHV,
               [](pr::TransformerSettings& x, bool v) { x.zeroSeqFilterHV = v; });
        filter(tr("LV"), t.zeroSeqFilterLV,
               [](pr::TransformerSettings& x, bool v) { x.zeroSeqFilterLV = v; });
        if (anyThird)
            filter(tr("TV"), t.zeroSeqFilterTV.value_or(false),
                   [](pr::TransformerSettings& x, bool v) { x.zeroSeqFilterTV = v; });
        fh->addStretch(1);
        f->addRow(tr("Zero-seq filter"), filters);
    }

    // --- Characteristic Curve ---
    {
        auto* f = section("Characteristic Curve");
        const auto& relay = s.relaySettings;
        auto* show = new QCheckBox(tr("Show on chart"), root);
        show->setChecked(relay.showCurve);
        f->addRow(show);
        connect(show, &QCheckBox::toggled, this, [this, s](bool on) {
            auto next = s;
            next.relaySettings.showCurve = on;
            edit(next);
        });
        auto* type = new QComboBox(root);
        type->setAccessibleName(tr("Relay Type"));
        // Relays are grouped under non-selectable manufacturer captions, and each relay is
        // indented by two spaces. The item data is the relay id.
        for (const auto& maker : pr::getManufacturers()) {
            addGroupCaption(type, q(maker));
            for (const auto* def : pr::getRelaysByManufacturer(maker))
                type->addItem(QStringLiteral("  ") + q(def->label), q(def->id));
        }
        type->addItem(tr("Custom (piecewise-linear)"), QStringLiteral("custom"));
        // A `curveMode` with no relay definition is treated as the custom piecewise-linear mode.
        const auto* def = pr::getRelayDefinition(relay.curveMode);
        type->setCurrentIndex(
            std::max(0, type->findData(def ? q(def->id) : QStringLiteral("custom"))));
        f->addRow(tr("Relay Type"), type);
        connect(type, &QComboBox::currentIndexChanged, this, [this, s, type] {
            auto next = s;
            pr::applyRelayChoice(next, type->currentData().toString().toStdString());
            // Clears the segment editor so an edit in progress does not carry over to the newly
            // chosen relay type.
            m_editor = {};
            edit(next);
        });
        if (def) {
            auto* grid = new QGridLayout;
            const size_t n = def->settings.size();
            for (size_t i = 0; i < n; ++i) {
                const auto& spec = def->settings[i];
                // Precedence is stored preset value, then the definition's default, then 0.
                double value = def->defaults.count(spec.key) ? def->defaults.at(spec.key) : 0;
                if (relay.presetValues && relay.presetValues->count(spec.key))
                    value = relay.presetValues->at(spec.key);
                auto* cell = new QWidget(root);
                auto* v = new QVBoxLayout(cell);
                v->setContentsMargins(0, 0, 0, 0);
                const QString name = q(pr::relaySettingFieldLabel(spec));
                v->addWidget(muted(name, cell));
                auto* spin = new QDoubleSpinBox(cell);
                spin->setAccessibleName(name);
                spin->setObjectName(q(spec.key));
                // Steps below 1 get two decimals and larger steps get one. For example, 0.05 and
                // 0.5 give 2, while 5 gives 1.
                spin->setDecimals(spec.step < 0.1 ? 2 : spec.step < 1 ? 2 : 1);
                // The range is set before the value so the value is not clamped to
                // QDoubleSpinBox's default range.
                spin->setRange(spec.min, spec.max);
                spin->setSingleStep(spec.step);
                spin->setValue(value);
                // With keyboard tracking off, `valueChanged` fires when typing is finished, not on
                // every keystroke, so each commit carries a whole number.
                spin->setKeyboardTracking(false);
                v->addWidget(spin);
                // Cells fill two columns. For five settings, the fifth (i = 4) lands at row 2,
                // column 0 and spans both columns.
                const int row = int(i / 2), col = int(i % 2);
                const bool lastOdd = i + 1 == n && n % 2 == 1;
                grid->addWidget(cell, row, col, 1, lastOdd ? 2 : 1);
                const std::string key = spec.key;
                // Connected after `setValue`, so the initial value does not commit.
                connect(spin, &QDoubleSpinBox::valueChanged, this, [this, s, key](double x) {
                    auto next = s;
                    pr::applyRelayValue(next, key, x);
                    edit(next);
                });
            }
            f->addRow(grid);
        } else {
            // The custom segment editor.
            auto& e = m_editor;
            // The editor is edited in place. Point changes only refresh the slope label; nothing
            // is committed until a button handler runs.
            const bool locked = pr::isStartLocked(e);
            // A locked start point shows disabled spin boxes.
            auto point = [&](const QString& caption, pr::EditorPoint p, bool enabled,
                             std::function<void(pr::EditorPoint)> set) {
                auto* box = new QWidget(root);
                auto* h = new QHBoxLayout(box);
                h->setContentsMargins(0, 0, 0, 0);
                auto* x = new QDoubleSpinBox(box);
                auto* y = new QDoubleSpinBox(box);
                int k = 0;
                // The same `k` names and labels both boxes. `k++` in the name runs before the
                // label, so x gets " Ibias" then the label "Ibias" (k = 1), and y gets " Idiff"
                // then "Idiff" (k = 2).
                for (auto* spin : {x, y}) {
                    spin->setRange(-1e6, 1e6);
                    spin->setDecimals(3);
                    spin->setSingleStep(0.1);
                    spin->setEnabled(enabled);
                    spin->setAccessibleName(
                        caption + (k++ ? QStringLiteral(" Idiff") : QStringLiteral(" Ibias")));
                    h->addWidget(new QLabel(k == 1 ? tr("Ibias") : tr("Idiff"), box));
                    h->addWidget(spin, 1);
                }
                x->setValue(p.x);
                y->setValue(p.y);
                // Reads both boxes so that a change to either one sends the full point.
                auto changed = [x, y, set] { set({x->value(), y->value()}); };
                // Connected after `setValue`, so loading the point does not call `set`.
                connect(x, &QDoubleSpinBox::valueChanged, this, changed);
                connect(y, &QDoubleSpinBox::valueChanged, this, changed);
                f->addRow(caption, box);
            };
            auto* slope = new QLabel(root);
            slope->setObjectName(QStringLiteral("segmentSlope"));
            // Reads `m_editor` at call time, so the slope follows the latest points rather than
            // the build-time copy.
            auto showSlope = [this, slope] {
                slope->setText(q(pr::segmentSlopeText(m_editor.start, m_editor.end)));
            };
            point(tr("Start point:"), e.start, !locked, [this, showSlope](pr::EditorPoint p) {
                m_editor.start = p;
                showSlope();
            });
            point(tr("End point:"), e.end, true, [this, showSlope](pr::EditorPoint p) {
                m_editor.end = p;
                showSlope();
            });
            showSlope();
            f->addRow(tr("Slope:"), slope);
            auto* error = new QLabel(root);
            error->setObjectName(QStringLiteral("segmentError"));
            error->setTextFormat(Qt::PlainText);
            error->setWordWrap(true);
            error->setStyleSheet(QStringLiteral("color: #dc2626;"));
            // Shows the editor's error with a ⚠ prefix, and hides the label while there is none.
            error->setText(e.error.empty() ? QString() : QStringLiteral("⚠ ") + q(e.error));
            error->setVisible(!e.error.empty());
            f->addRow(error);
            // Commits the editor's segment list on top of the current `m_settings`, not the
            // build-time snapshot.
            auto commit = [this] {
                auto next = vv::withCustomSegments(m_settings, m_editor.segments);
                edit(next);
            };
            auto* actions = new QWidget(root);
            auto* ah = new QHBoxLayout(actions);
            ah->setContentsMargins(0, 0, 0, 0);
            // While a segment is selected, the editor offers Update, Delete and Cancel. Otherwise
            // it offers Add.
            if (e.editingIndex) {
                auto* update = button(tr("Update"), actions);
                auto* del = button(q(pr::segmentDeleteLabel(e)), actions);
                auto* cancel = button(tr("Cancel"), actions);
                ah->addWidget(update);
                ah->addWidget(del);
                ah->addWidget(cancel);
                connect(update, &QPushButton::clicked, this, [this, commit] {
                    // A rejected update commits nothing. Rebuilding shows `m_editor` as
                    // `updateCustomSegment` left it.
                    if (vv::updateCustomSegment(m_editor))
                        commit();
                    else
                        buildPanel();
                });
                connect(del, &QPushButton::clicked, this, [this, commit] {
                    pr::segmentEditorDelete(m_editor);
                    commit();
                });
                connect(cancel, &QPushButton::clicked, this, [this] {
                    pr::segmentEditorCancel(m_editor);
                    // Cancel also restores the list from the committed settings, dropping
                    // uncommitted list changes.
                    m_editor.segments = m_settings.relaySettings.segments;
                    buildPanel();
                });
            } else {
                auto* add = button(tr("Add"), actions);
                ah->addWidget(add);
                connect(add, &QPushButton::clicked, this, [this, commit] {
                    if (vv::addCustomSegment(m_editor))
                        commit();
                    else
                        buildPanel();
                });
            }
            ah->addStretch(1);
            f->addRow(actions);
            f->addRow(muted(tr("Defined Segments:"), root));
            for (size_t i = 0; i < e.segments.size(); ++i) {
                auto* item = button(q(pr::segmentListText(e.segments[i])), root);
                item->setFlat(true);
                item->setCheckable(true);
                // Only the segment being edited is shown checked. An empty `editingIndex` checks
                // none.
                item->setChecked(e.editingIndex == i);
                f->addRow(item);
                // Selecting a segment only changes editor state and rebuilds; the settings are
                // untouched.
                connect(item, &QPushButton::clicked, this, [this, i] {
                    pr::segmentEditorSelect(m_editor, i);
                    buildPanel();
                });
            }
            // "Remove All" is hidden while a segment is being edited and when the list is empty.
            if (!e.editingIndex && !e.segments.empty()) {
                auto* removeAll = button(tr("Remove All"), root);
                f->addRow(removeAll);
                connect(removeAll, &QPushButton::clicked, this, [this, commit] {
                    pr::segmentEditorRemoveAll(m_editor);
                    commit();
                });
            }
        }
    }

    // --- Trip Signal ---
    if (m_recording) {
        auto* f = section("Trip Signal");
        const auto& digital = m_recording->digitalChannels;
        const auto& selected = s.tripSignals.selectedChannels;
        auto isSelected = [&](int i) {
            return std::find(selected.begin(), selected.end(), i) != selected.end();
        };
        // Removes every occurrence of the channel, then appends it when switched on. The list
        // therefore has no duplicates, and a re-added channel moves to the end.
        auto toggled = [this, s](int channel, bool on) {
            auto next = s;
            auto& list = next.tripSignals.selectedChannels;
            list.erase(std::remove(list.begin(), list.end(), channel), list.end());
            if (on)
                list.push_back(channel);
            edit(next);
        };
        const auto& detected = m_setup.detectedTripChannels;
        if (!detected.empty())
            f->addRow(muted(tr("Detected"), root));
        // Detected indices outside the recording's digital channels are skipped.
        for (int i : detected) {
            if (i < 0 || size_t(i) >= digital.size())
                continue;
            auto* b = new QCheckBox(q(digital[size_t(i)].name), root);
            b->setChecked(isSelected(i));
            f->addRow(b);
            connect(b, &QCheckBox::toggled, this, [toggled, i](bool on) { toggled(i, on); });
        }
        auto* other = new QComboBox(root);
        const QString caption =
            detected.empty() ? tr("Select trip channel") : tr("Add other channel");
        other->setAccessibleName(caption);
        other->addItem(tr("Choose..."), -1);
        // The drop-down lists only channels that are neither selected nor detected; detected ones
        // already have checkboxes above.
        for (size_t i = 0; i < digital.size(); ++i) {
            const int id = int(i);
            if (!isSelected(id) &&
                std::find(detected.begin(), detected.end(), id) == detected.end())
                other->addItem(q(digital[i].name), id);
        }
        f->addRow(caption, other);
        connect(other, &QComboBox::currentIndexChanged, this, [other, toggled] {
            const int id = other->currentData().toInt();
            // The "Choose..." entry carries −1, so choosing it commits nothing.
            if (id >= 0)
                toggled(id, true);
        });
        for (int i : selected) {
            // Detected channels are left out here because their checkboxes already show them.
            // Out-of-range indices are also skipped.
            if (std::find(detected.begin(), detected.end(), i) != detected.end() || i < 0 ||
                size_t(i) >= digital.size())
                continue;
            auto* line = new QWidget(root);
            auto* h = new QHBoxLayout(line);
            h->setContentsMargins(0, 0, 0, 0);
            h->addWidget(new QLabel(q(digital[size_t(i)].name), line), 1);
            auto* remove = new QToolButton(line);
            remove->setText(QStringLiteral("✕"));
            remove->setToolTip(tr("Remove %1").arg(q(digital[size_t(i)].name)));
            remove->setAccessibleName(remove->toolTip());
            h->addWidget(remove);
            connect(remove, &QToolButton::clicked, this, [toggled, i] { toggled(i, false); });
            f->addRow(line);
        }
    }

    // --- Classification ---
    if (a && !a->summaries.empty()) {
        auto* f = section("Classification");
        for (const auto& card : vv::classificationCards(*a)) {
            auto* frame = new QFrame(root);
            frame->setObjectName(q("card-" + card.phase));
            frame->setFrameShape(QFrame::StyledPanel);
            auto* v = new QVBoxLayout(frame);
            auto* top = new QHBoxLayout;
            auto* mark = new QLabel(QStringLiteral("●"), frame);
            // The coloured dot gets an empty accessible name, since the verdict text beside it
            // carries the meaning.
            mark->setAccessibleName(QString());
            mark->setStyleSheet(QStringLiteral("color: %1;").arg(q(card.color)));
            top->addWidget(mark);
            auto* verdict = new QLabel(q(card.phase + ": " + card.verdict), frame);
            verdict->setObjectName(QStringLiteral("verdict"));
            QFont bf = verdict->font();
            bf.setBold(true);
            verdict->setFont(bf);
            top->addWidget(verdict);
            auto* confidence = new QLabel(q(card.confidence), frame);
            confidence->setObjectName(QStringLiteral("confidence"));
            // The reasoning is shown only as a tooltip on the confidence label.
            confidence->setToolTip(q(card.reasoning));
            top->addWidget(confidence);
            top->addStretch(1);
            v->addLayout(top);
            // One plain-text line each for maximum Idiff, Ibias and ratio.
            for (const auto& text : {card.maxIdiff, card.maxIbias, card.maxRatio}) {
                auto* l = new QLabel(q(text), frame);
                l->setTextFormat(Qt::PlainText);
                v->addWidget(l);
            }
            f->addRow(frame);
        }
    }
    // The stretch keeps the sections packed at the top of the scroll area.
    layout->addStretch(1);

    // The fields fit the panel's column: selectors and number boxes give up
    // their preferred widths (long channel names, wide ranges) instead of
    // pushing the column wider than the panel, which clipped them at its
    // right edge; labels wrap.
    for (auto* box : root->findChildren<QComboBox*>()) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // Each selector still keeps room for six characters.
        box->setMinimumContentsLength(6);
    }
    for (auto* spin : root->findChildren<QAbstractSpinBox*>()) {
        spin->setSizePolicy(QSizePolicy::Ignored, spin->sizePolicy().verticalPolicy());
        // Ignoring the preferred width lets the layout shrink the spin box. The 56-pixel minimum
        // keeps the value readable.
        spin->setMinimumWidth(56);
    }
    // With the fields now able to shrink, the panel never needs to scroll sideways.
    m_panel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // `takeWidget` releases the old root without deleting it. `deleteLater` is used because
    // `buildPanel` often runs from a handler of a widget inside that old root, which must stay
    // alive until the handler returns.
    QWidget* old = m_panel->takeWidget();
    m_panel->setWidget(root);
    if (old)
        old->deleteLater();
}

}  // namespace velmor::ui
