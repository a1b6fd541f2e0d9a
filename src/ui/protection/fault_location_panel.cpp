// The settings panel of the "Fault Location" tab. It is rebuilt from the
// settings and the latest location whenever either changes; every control
// commits a whole new FaultLocationSettings through the page.

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

#include "core/analysis/channel_detection.h"
#include "core/viewer/distance_view.h"
#include "core/viewer/fault_location_view.h"
#include "core/viewer/fault_window.h"
#include "core/viewer/viewer_texts.h"
#include "ui/protection/fault_location_view.h"
#include "ui/protection/two_ended_settings_rows.h"

namespace velmor::ui {

namespace vv = velmor::viewer;
namespace pr = velmor::protection;

namespace {

// Data codes of the fault-type combo, in display order after its leading "Not detected" entry;
// each code's visible text comes from faultCodeLabel and the code itself is the item data that
// withFaultType receives.
const char* const FAULT_CODES[] = {"SLG-A", "SLG-B",  "SLG-C",  "LL-AB",  "LL-BC",
                                   "LL-CA", "DLG-AB", "DLG-BC", "DLG-CA", "3-Phase"};
// Measurement loops offered in the loop combo; each string is both the visible text and the item
// data that is stored in selectedLoop.
const char* const LOOPS[] = {"AB", "BC", "CA", "AG", "BG", "CG"};

// Converts a std::string to QString through fromStdString, which reads the bytes as UTF-8, so
// titles with subscripts such as "Z₁" survive.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Formats a number with vv::fixedText; field and timeRow compare later edits against this exact
// text, so the same formatting must be used when the field is filled.
QString numberText(double v, int decimals) {
    return QString::fromStdString(vv::fixedText(v, decimals));
}

// A grey, word-wrapped hint label; plain text format keeps any angle brackets in the text from
// being read as markup.
QLabel* muted(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: #6b7b79;"));
    return l;
}

// Builds a combo with an accessible name and (text, data) items, then selects the item whose data
// equals current; an unknown value falls back to the first item without any edit being sent.
// Callers connect currentIndexChanged only after this returns, so the initial selection commits
// nothing.
QComboBox* combo(QWidget* parent, const QString& name,
                 const std::vector<std::pair<QString, QString>>& items, const QString& current) {
    auto* c = new QComboBox(parent);
    c->setAccessibleName(name);
    for (const auto& [text, data] : items)
        c->addItem(text, data);
    const int i = c->findData(current);
    c->setCurrentIndex(i < 0 ? 0 : i);
    return c;
}

}  // namespace

// Rebuilds the whole panel from one snapshot: s is a copy of the settings and a the latest
// analysis, or null when none exists, in which case rows fall back to the settings' own values.
// Each handler copies s, changes one thing and passes the whole result to edit, so s must be the
// settings the panel was built from.
void FaultLocationView::buildPanel() {
    auto* root = new QWidget;
    auto* layout = new QVBoxLayout(root);
    const auto s = m_settings;
    const auto* a = m_analysis.get();
    // Guards deferred editingFinished handlers: once the view is gone, self turns null and the
    // handler returns before touching anything.
    QPointer<FaultLocationView> self(this);

    // A collapsible section; the open state survives rebuilds.
    auto section = [&](const std::string& title, const QString& suffix = {}) {
        auto* head = new QToolButton(root);
        head->setText(q(title) + (suffix.isEmpty() ? QString() : QStringLiteral(" ") + suffix));
        head->setAccessibleName(q(title));
        head->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        head->setAutoRaise(true);
        head->setCheckable(true);
        // operator[] inserts false for a title not seen before, so every section starts closed and
        // keeps its later state across rebuilds.
        const bool open = m_sectionOpen[title];
        head->setChecked(open);
        head->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        layout->addWidget(head);
        auto* body = new QWidget(root);
        // The object name "section-" plus the title lets a section body be found by name.
        body->setObjectName(q("section-" + title));
        auto* form = new QFormLayout(body);
        form->setContentsMargins(8, 0, 0, 8);
        body->setVisible(open);
        layout->addWidget(body);
        // Writes the toggle back into m_sectionOpen so the next rebuild reopens the same sections.
        connect(head, &QToolButton::toggled, body, [this, title, head, body](bool on) {
            m_sectionOpen[title] = on;
            body->setVisible(on);
            head->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
        });
        // Rows of the section go into this form, which sits inside the collapsible body.
        return form;
    };
    // A number field committing on Enter or on leaving; an unparsable or
    // rejected entry restores the shown value.
    auto field = [&](QFormLayout* form, const QString& name, double value, int decimals,
                     std::function<bool(double)> commit) {
        auto* e = new QLineEdit(numberText(value, decimals), root);
        e->setAccessibleName(name);
        e->setObjectName(name);
        // shown is the text the field was built with; editingFinished fires both on Enter and on
        // focus loss, and comparing against shown skips a commit when the user only tabbed
        // through.
        const QString shown = e->text();
        connect(e, &QLineEdit::editingFinished, this, [self, e, shown, commit] {
            if (!self || e->text() == shown)
                return;
            bool ok = false;
            // The C locale always reads '.' as the decimal point, whatever the system locale:
            // "1.5" parses, "1,5" fails and the shown text is put back.
            const double v = QLocale::c().toDouble(e->text().trimmed(), &ok);
            // commit returns false for a rejected value; both that and a parse failure restore the
            // original text so the field never shows an uncommitted number.
            if (!ok || !commit(v))
                e->setText(shown);
        });
        form->addRow(name, e);
        return e;
    };
    // Returns false so a commit lambda can return it directly and make field restore the text; the
    // toast is skipped when the service is not set.
    auto rejectPositive = [this](const QString& what) {
        if (services().errorToast)
            services().errorToast(tr("Invalid value"),
                                  tr("%1 must be a number greater than zero.").arg(what));
        return false;
    };
    // A line value: impedances and ratios > 0, angles finite, length ≥ 0.
    auto lineField = [&](QFormLayout* form, const QString& name, const char* key, double value,
                         int decimals,
                         std::function<void(pr::FaultLocationSettings&, double)> set) {
        // Every line value passes vv::acceptedLineValue with its key, which may refuse it (toast
        // and restore) or return the value to store; after the setter, applyImpedanceEntry runs on
        // the whole settings before the edit, as it does for an input-mode change.
        return field(form, name, value, decimals,
                     [this, s, name, key, set, rejectPositive](double v) {
                         const auto accepted = vv::acceptedLineValue(key, v);
                         if (!accepted)
                             return rejectPositive(name);
                         // Starts from the captured snapshot s, not from m_settings, so each
                         // commit describes exactly one change over what the panel showed.
                         auto next = s;
                         set(next, *accepted);
                         pr::applyImpedanceEntry(next);
                         edit(next);
                         return true;
                     });
    };

    // --- Line data shared with the Distance Protection tab ---
    if (vv::lineParametersDiffer(m_distanceLine, s)) {
        // Shown only when the line data here and in the Distance Protection tab disagree; both
        // buttons send view-state edits instead of settings edits because they reach beyond this
        // tab.
        auto* box = new QFrame(root);
        box->setObjectName(QStringLiteral("lineDiffers"));
        box->setStyleSheet(QStringLiteral(
            "QFrame#lineDiffers { border: 1px solid #f59e0b; border-radius: 4px; }"));
        auto* v = new QVBoxLayout(box);
        auto* text = new QLabel(q(vv::FAULT_LOCATION_LINE_DIFFERS_TEXT), box);
        text->setStyleSheet(QStringLiteral("color: #b45309;"));
        text->setWordWrap(true);
        v->addWidget(text);
        auto* push = new QPushButton(tr("Apply these to all tabs"), box);
        auto* pull = new QPushButton(tr("Use Distance values"), box);
        v->addWidget(push);
        v->addWidget(pull);
        layout->addWidget(box);
        // "Apply these to all tabs" runs pushFaultLocationLineParameters on the view state; the
        // returned ViewChanges tell the page what to refresh.
        connect(push, &QPushButton::clicked, this, [this] {
            emit editRequested(
                [](vv::ViewState& st) { return vv::pushFaultLocationLineParameters(st); });
        });
        // "Use Distance values" runs pushDistanceLineParameters on the view state in the same way.
        connect(pull, &QPushButton::clicked, this, [this] {
            emit editRequested(
                [](vv::ViewState& st) { return vv::pushDistanceLineParameters(st); });
        });
    }

    // --- Line Parameters ---
    {
        auto* f = section("Line Parameters");
        auto* ref = combo(root, tr("Z₁ reference"),
                          {{tr("Secondary Ω (Relay)"), "secondary"}, {tr("Primary Ω"), "primary"}},
                          q(s.z1Reference));
        ref->setToolTip(tr("Determines if Z1 is converted to primary based on CT/VT"));
        f->addRow(tr("Z₁ reference"), ref);
        // Fires only on user changes, since the current index was set before this connection was
        // made.
        connect(ref, &QComboBox::currentIndexChanged, this, [this, s, ref] {
            auto next = s;
            next.z1Reference = ref->currentData().toString().toStdString();
            edit(next);
        });
        auto* comp = combo(root, tr("Compensation"),
                           {{tr("Z₁ / Z₀"), "z1z0"},
                            {tr("k₀ direct"), "k0-direct"},
                            {tr("RE/RL + XE/XL"), "re-xe-ratio"}},
                           q(s.k0InputMode));
        f->addRow(tr("Compensation"), comp);
        connect(comp, &QComboBox::currentIndexChanged, this, [this, s, comp] {
            auto next = s;
            next.k0InputMode = comp->currentData().toString().toStdString();
            edit(next);
        });
        // The unit appears in the rx-per-unit label, so with miles it reads "R + jX / mi".
        const QString lengthUnit = s.lineLengthUnit == "miles" ? tr("mi") : tr("km");
        auto* mode = combo(root, tr("Input mode"),
                           {{tr("Z mag / angle"), "z-polar"},
                            {tr("R + jX / ") + lengthUnit, "rx-per-unit"},
                            {tr("X₁ reactance / angle"), "x1-angle"}},
                           q(s.impedanceInputMode));
        f->addRow(tr("Input mode"), mode);
        // Switching mode seeds the new mode's inputs from the polar values when they are unset.
        // Example: z1Mag 10 Ω at 30° gives x1Total 10·sin 30° = 5; in rx-per-unit with z1Mag 10 at
        // 90° and length 20, r1 ≈ 0 and x1 = 0.5 per unit. A length of zero or less divides by 1
        // instead, and the four per-unit values are seeded together only when r1 is unset.
        connect(mode, &QComboBox::currentIndexChanged, this, [this, s, mode] {
            auto next = s;
            next.impedanceInputMode = mode->currentData().toString().toStdString();
            if (next.impedanceInputMode == "x1-angle" && !next.x1Total)
                next.x1Total = next.z1Mag * std::sin(next.z1Angle * M_PI / 180);
            if (next.impedanceInputMode == "rx-per-unit" && !next.r1) {
                const double len = next.lineLength > 0 ? next.lineLength : 1;
                next.r1 = next.z1Mag * std::cos(next.z1Angle * M_PI / 180) / len;
                next.x1 = next.z1Mag * std::sin(next.z1Angle * M_PI / 180) / len;
                next.r0 = next.z0Mag * std::cos(next.z0Angle * M_PI / 180) / len;
                next.x0 = next.z0Mag * std::sin(next.z0Angle * M_PI / 180) / len;
            }
            pr::applyImpedanceEntry(next);
            edit(next);
        });
        // Positive-sequence rows follow the input mode; unset optionals display as 0.
        if (s.impedanceInputMode == "x1-angle") {
            lineField(f, tr("X₁ react"), "x1Total", s.x1Total.value_or(0), 3,
                      [](auto& n, double v) { n.x1Total = v; });
            lineField(f, tr("Line ang"), "z1Angle", s.z1Angle, 2,
                      [](auto& n, double v) { n.z1Angle = v; });
        } else if (s.impedanceInputMode == "rx-per-unit") {
            lineField(f, tr("R₁"), "r1", s.r1.value_or(0), 4, [](auto& n, double v) { n.r1 = v; });
            lineField(f, tr("X₁"), "x1", s.x1.value_or(0), 4, [](auto& n, double v) { n.x1 = v; });
        } else {
            lineField(f, tr("Z₁ mag"), "z1Mag", s.z1Mag, 3, [](auto& n, double v) { n.z1Mag = v; });
            lineField(f, tr("Z₁ ang"), "z1Angle", s.z1Angle, 2,
                      [](auto& n, double v) { n.z1Angle = v; });
        }
        // The scaled-impedance notice and the primary-reference warning need analysis results, so
        // they appear only when an analysis exists.
        if (a) {
            // A present notice carries two texts, the effective impedance and the scale, shown as
            // separate lines.
            if (auto box = pr::scaledImpedanceNotice(s, a->impedanceScale)) {
                auto* frame = new QFrame(root);
                frame->setObjectName(QStringLiteral("scaledImpedance"));
                frame->setStyleSheet(QStringLiteral(
                    "QFrame#scaledImpedance { border: 1px solid #60a5fa; border-radius: 4px; }"));
                auto* v = new QVBoxLayout(frame);
                v->addWidget(muted(tr("SCALED IMPEDANCE"), frame));
                v->addWidget(new QLabel(q(box->effective), frame));
                v->addWidget(new QLabel(q(box->scale), frame));
                f->addRow(frame);
            }
            // An empty string means there is nothing to warn about.
            if (const auto w = pr::primaryReferenceWarning(s, a->dataPrimary, a->instrumentScale);
                !w.empty()) {
                auto* l = new QLabel(q(w), root);
                l->setObjectName(QStringLiteral("primaryWarning"));
                l->setWordWrap(true);
                l->setStyleSheet(QStringLiteral("color: #b45309;"));
                f->addRow(l);
            }
        }
        // Zero-sequence rows: either k₀ mode takes precedence over the input mode; only the Z₁/Z₀
        // compensation shows R₀/X₀ (in rx-per-unit) or Z₀ magnitude and angle (in both z-polar and
        // x1-angle).
        if (s.k0InputMode == "k0-direct") {
            lineField(f, tr("k₀ mag"), "k0Mag", s.k0Mag.value_or(0), 3,
                      [](auto& n, double v) { n.k0Mag = v; });
            lineField(f, tr("k₀ ang"), "k0Angle", s.k0Angle.value_or(0), 2,
                      [](auto& n, double v) { n.k0Angle = v; });
        } else if (s.k0InputMode == "re-xe-ratio") {
            lineField(f, tr("RE/RL"), "reRl", s.reRl.value_or(0), 3,
                      [](auto& n, double v) { n.reRl = v; });
            lineField(f, tr("XE/XL"), "xeXl", s.xeXl.value_or(0), 3,
                      [](auto& n, double v) { n.xeXl = v; });
        } else if (s.impedanceInputMode == "rx-per-unit") {
            lineField(f, tr("R₀"), "r0", s.r0.value_or(0), 4, [](auto& n, double v) { n.r0 = v; });
            lineField(f, tr("X₀"), "x0", s.x0.value_or(0), 4, [](auto& n, double v) { n.x0 = v; });
        } else {
            lineField(f, tr("Z₀ mag"), "z0Mag", s.z0Mag, 3, [](auto& n, double v) { n.z0Mag = v; });
            lineField(f, tr("Z₀ ang"), "z0Angle", s.z0Angle, 2,
                      [](auto& n, double v) { n.z0Angle = v; });
        }
        // The length field and its unit combo share one row: lineField adds its row to the nested
        // lengthForm, which sits beside the unit combo.
        auto* lengthRow = new QWidget(root);
        auto* lr = new QHBoxLayout(lengthRow);
        lr->setContentsMargins(0, 0, 0, 0);
        auto* lengthForm = new QFormLayout;
        lengthForm->setContentsMargins(0, 0, 0, 0);
        lineField(lengthForm, tr("Length"), "lineLength", s.lineLength, 3,
                  [](auto& n, double v) { n.lineLength = v; });
        lr->addLayout(lengthForm, 1);
        auto* unit = combo(lengthRow, tr("Length unit"), {{tr("km"), "km"}, {tr("miles"), "miles"}},
                           q(s.lineLengthUnit));
        lr->addWidget(unit);
        f->addRow(lengthRow);
        // A unit change goes through convertLineLengthUnit on the whole settings rather than only
        // replacing the unit string.
        connect(unit, &QComboBox::currentIndexChanged, this, [this, s, unit] {
            auto next = s;
            pr::convertLineLengthUnit(next, unit->currentData().toString().toStdString());
            edit(next);
        });
        // How well Z1 and Z0 are known: the result band's patrol range.
        auto tolerance = [&](const QString& name, double value,
                             std::function<void(pr::FaultLocationSettings&, double)> set) {
            auto* e = field(f, name, value, 1, [this, s, name, set](double v) {
                if (!(v >= 0 && v < 100)) {
                    if (services().errorToast)
                        services().errorToast(
                            tr("Invalid value"),
                            tr("%1 must be a number from 0 to below 100.").arg(name));
                    return false;
                }
                auto next = s;
                set(next, v);
                edit(next);
                return true;
            });
            e->setToolTip(
                tr("The patrol range beside the median spans the distances this "
                   "tolerance on the impedance gives"));
        };
        tolerance(tr("Z₁ tolerance ±%"), s.z1TolerancePercent,
                  [](auto& n, double v) { n.z1TolerancePercent = v; });
        tolerance(tr("Z₀ tolerance ±%"), s.z0TolerancePercent,
                  [](auto& n, double v) { n.z0TolerancePercent = v; });
        // The ground-loop method only matters for a ground loop; the analysis' loop decides when
        // present, otherwise the selected loop.
        if (pr::isGroundLoop(a ? a->loop : s.selectedLoop)) {
            auto* method =
                combo(root, tr("Ground loop"),
                      {{tr("Iph + k₀·IN"), "standard"}, {tr("Iph·(1+kG)"), "phase-only"}},
                      q(s.groundLoopMethod));
            f->addRow(tr("Ground loop"), method);
            connect(method, &QComboBox::currentIndexChanged, this, [this, s, method] {
                auto next = s;
                next.groundLoopMethod = method->currentData().toString().toStdString();
                edit(next);
            });
        }
    }

    // --- Fault Detection ---
    {
        auto* f = section("Fault Detection");
        // Without an override the tag is a plain "Auto" label; with one it is a button that runs
        // reset on a copy of s and commits. The casts give both branches one return type.
        auto autoTag = [&](bool overridden, std::function<void(pr::FaultLocationSettings&)> reset) {
            if (!overridden)
                return static_cast<QWidget*>(muted(tr("Auto"), root));
            auto* b = new QToolButton(root);
            b->setText(tr("Auto"));
            b->setToolTip(tr("Reset to auto-detected value"));
            b->setAccessibleName(tr("Reset to auto-detected value"));
            connect(b, &QToolButton::clicked, this, [this, s, reset] {
                auto next = s;
                reset(next);
                edit(next);
            });
            return static_cast<QWidget*>(b);
        };
        // Time rows do not use field: an emptied or unparsable entry clears the time (stored as
        // -1) instead of restoring it, and a negative value is shown as an empty field.
        auto timeRow = [&](const QString& name, double value, bool overridden, bool inception) {
            auto* row = new QWidget(root);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            auto* e = new QLineEdit(value >= 0 ? numberText(value, 1) : QString(), row);
            e->setAccessibleName(name);
            e->setObjectName(name);
            const QString shown = e->text();
            connect(e, &QLineEdit::editingFinished, this, [this, self, e, shown, s, inception] {
                if (!self || e->text() == shown)
                    return;
                bool ok = false;
                // Unparsable or non-finite input becomes -1, so clearing the field stores -1 with
                // the override flag set.
                double v = QLocale::c().toDouble(e->text().trimmed(), &ok);
                if (!ok || !std::isfinite(v))
                    v = -1;
                auto next = s;
                (inception ? next.faultInceptionMs : next.faultClearanceMs) = v;
                (inception ? next.overrides.faultInceptionMs : next.overrides.faultClearanceMs) =
                    true;
                // The tab's own edit is committed first; the apply-to-all offer follows only for a
                // real time (v ≥ 0), a global override and an available ask service.
                edit(next);
                // A time is offered to every protection tab while a global
                // override exists.
                if (v < 0 || !m_globalOverride || !services().ask)
                    return;
                const std::string field = inception ? "inception" : "clearance";
                // ask returns true when the user picks "Apply to All".
                if (services().ask(q(std::string(vv::APPLY_ALL_TITLE)),
                                   q(vv::applyToAllText(field, v, true)), tr("Apply to All"),
                                   tr("No, Just This Tab"))) {
                    // The closure re-checks offerFaultTimeToAllTabs on the view state at the time
                    // it runs and reports NO_CHANGE when the offer no longer holds.
                    emit editRequested([field, v](vv::ViewState& st) {
                        if (!vv::offerFaultTimeToAllTabs(st, v))
                            return vv::ViewChanges(vv::NO_CHANGE);
                        return vv::applyFaultTimeToAllTabs(st, field, v);
                    });
                }
            });
            h->addWidget(e, 1);
            h->addWidget(new QLabel(tr("ms"), row));
            // Resetting clears only the override flag; the stored time is left as it is.
            h->addWidget(autoTag(overridden, [inception](pr::FaultLocationSettings& n) {
                (inception ? n.overrides.faultInceptionMs : n.overrides.faultClearanceMs) = false;
            }));
            f->addRow(name, row);
        };
        // Shows the analysis' detected time when an analysis exists, otherwise the settings'
        // value; a negative value leaves the field empty.
        timeRow(tr("Inception"), a ? a->inceptionMs : s.faultInceptionMs,
                s.overrides.faultInceptionMs, true);
        timeRow(tr("Clearance"), a ? a->clearanceMs : s.faultClearanceMs,
                s.overrides.faultClearanceMs, false);
        auto* typeRow = new QWidget(root);
        auto* th = new QHBoxLayout(typeRow);
        th->setContentsMargins(0, 0, 0, 0);
        // The leading item has empty data, so a missing code (findData of an empty string) selects
        // "Not detected".
        std::vector<std::pair<QString, QString>> types{{tr("Not detected"), QString()}};
        for (const char* code : FAULT_CODES)
            types.emplace_back(q(pr::faultCodeLabel(code)), QString::fromLatin1(code));
        const auto code = a ? a->faultCode : s.faultType;
        auto* type = combo(typeRow, tr("Type"), types, code ? q(*code) : QString());
        th->addWidget(type, 1);
        th->addWidget(autoTag(s.overrides.faultType,
                              [](pr::FaultLocationSettings& n) { n.overrides.faultType = false; }));
        f->addRow(tr("Type"), typeRow);
        connect(type, &QComboBox::currentIndexChanged, this, [this, s, type] {
            const QString data = type->currentData().toString();
            // "Not detected" passes nullopt to withFaultType; any other item passes its code.
            edit(vv::withFaultType(
                s, data.isEmpty() ? std::nullopt : std::optional(data.toStdString())));
        });
        // A negative inception in the analysis means no fault was found, so the note explains the
        // empty times.
        if (a && a->inceptionMs < 0) {
            auto* none = muted(q(vv::FAULT_LOCATION_NO_FAULT_TEXT), root);
            none->setObjectName(QStringLiteral("noFaultNote"));
            f->addRow(none);
        }
        auto* reset = new QPushButton(tr("Reset to Auto"), root);
        f->addRow(reset);
        // Hands the snapshot to resetFaultLocationDetection and commits its result in one edit.
        connect(reset, &QPushButton::clicked, this,
                [this, s] { edit(vv::resetFaultLocationDetection(s)); });
        // 0.5–10 cycles in 0.5 steps; keyboard tracking is off so valueChanged fires on Enter,
        // focus loss or the arrows, not on each keystroke, since every commit leads to a rebuild.
        auto* prefault = new QDoubleSpinBox(root);
        prefault->setAccessibleName(tr("Pre-fault"));
        prefault->setRange(0.5, 10);
        prefault->setSingleStep(0.5);
        prefault->setDecimals(1);
        prefault->setSuffix(tr(" cycles"));
        // The value is set before the connection, so building the panel sends no edit.
        prefault->setValue(s.prefaultCycles);
        prefault->setKeyboardTracking(false);
        f->addRow(tr("Pre-fault"), prefault);
        connect(prefault, &QDoubleSpinBox::valueChanged, this, [this, s](double v) {
            auto next = s;
            next.prefaultCycles = v;
            edit(next);
        });
    }

    // --- Measurement Loop ---
    {
        auto* f = section("Measurement Loop");
        auto* row = new QWidget(root);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        std::vector<std::pair<QString, QString>> loops;
        for (const char* l : LOOPS)
            loops.emplace_back(QString::fromLatin1(l), QString::fromLatin1(l));
        // The analysis' loop is shown when present, otherwise the selected loop.
        auto* loop = combo(row, tr("Loop"), loops, q(a ? a->loop : s.selectedLoop));
        h->addWidget(loop, 1);
        // The same Auto tag as in Fault Detection: a label without an override, a reset button
        // with one.
        if (!s.overrides.selectedLoop) {
            h->addWidget(muted(tr("Auto"), row));
        } else {
            auto* b = new QToolButton(row);
            b->setText(tr("Auto"));
            b->setToolTip(tr("Reset to auto-detected value"));
            b->setAccessibleName(tr("Reset to auto-detected value"));
            h->addWidget(b);
            connect(b, &QToolButton::clicked, this, [this, s] {
                auto next = s;
                next.overrides.selectedLoop = false;
                edit(next);
            });
        }
        f->addRow(tr("Loop"), row);
        // Any user choice of loop marks it as overridden.
        connect(loop, &QComboBox::currentIndexChanged, this, [this, s, loop] {
            auto next = s;
            next.selectedLoop = loop->currentData().toString().toStdString();
            next.overrides.selectedLoop = true;
            edit(next);
        });
        // Without an override, a non-empty reason shows the auto-detected loop and why; with an
        // override, the detection is shown only when it differs from the loop in use, with the
        // reason appended when present.
        if (a) {
            QString reason = q(a->autoLoopReason);
            if (!s.overrides.selectedLoop && !reason.isEmpty()) {
                f->addRow(muted(tr("AUTO-DETECTED"), root));
                auto* l = new QLabel(q(a->autoLoop) + QStringLiteral(" • ") + reason, root);
                l->setObjectName(QStringLiteral("autoLoop"));
                l->setWordWrap(true);
                f->addRow(l);
            } else if (s.overrides.selectedLoop && a->autoLoop != a->loop) {
                auto* l =
                    new QLabel(tr("Auto-detected: %1").arg(q(a->autoLoop)) +
                                   (reason.isEmpty() ? QString() : QStringLiteral(" • ") + reason),
                               root);
                l->setObjectName(QStringLiteral("autoLoop"));
                l->setWordWrap(true);
                f->addRow(l);
            }
        }
    }

    // --- Channel Mapping ---
    {
        auto* f = section("Channel Mapping");
        // Without a recording, the const reference binds to an empty temporary whose lifetime is
        // extended, and only the "—" entries remain.
        const auto& channels =
            m_recording ? m_recording->analogChannels : std::vector<comtrade::AnalogChannel>{};
        // "—" carries data "-1" for no channel; channel data is 1-based, so channel index 0 is
        // stored as 1.
        std::vector<std::pair<QString, QString>> volts{{QStringLiteral("—"), QStringLiteral("-1")}};
        std::vector<std::pair<QString, QString>> amps{{QStringLiteral("—"), QStringLiteral("-1")}};
        for (size_t i = 0; i < channels.size(); ++i) {
            const QString text =
                QString::number(i + 1) + QStringLiteral(": ") + q(channels[i].name);
            // Channels detected as neither voltage nor current appear in neither list.
            if (analysis::isVoltageChannel(channels[i]))
                volts.emplace_back(text, QString::number(i + 1));
            else if (analysis::isCurrentChannel(channels[i]))
                amps.emplace_back(text, QString::number(i + 1));
        }
        // In line-to-line voltage mode the channels are shown read-only and the six mapping combos
        // are not built.
        const bool ll = a && a->voltageMode == "line-to-line";
        // Pointer-to-member slots let one loop build all six combos and write each into its own
        // field of FaultLocationChannels.
        struct Slot {
            const char* name;
            int pr::FaultLocationChannels::*member;
            bool voltage;
        };
        const Slot channelSlots[] = {{"VA", &pr::FaultLocationChannels::va, true},
                                     {"VB", &pr::FaultLocationChannels::vb, true},
                                     {"VC", &pr::FaultLocationChannels::vc, true},
                                     {"IA", &pr::FaultLocationChannels::ia, false},
                                     {"IB", &pr::FaultLocationChannels::ib, false},
                                     {"IC", &pr::FaultLocationChannels::ic, false}};
        if (ll) {
            // The channels line-to-line mode measures with, read-only.
            for (const auto& [name, channel] : vv::faultLocationLineToLineRows(channels)) {
                auto* value = new QLabel(q(channel), root);
                value->setTextFormat(Qt::PlainText);
                value->setObjectName(q("llChannel-" + name));
                f->addRow(q(name), value);
            }
        }
        // The loop ends at once in line-to-line mode, so no combo is created.
        for (const auto& slot : channelSlots) {
            if (ll)
                break;
            auto* c = combo(root, QString::fromLatin1(slot.name), slot.voltage ? volts : amps,
                            QString::number(s.overrides.channels ? s.channels.*(slot.member) : -1));
            f->addRow(QString::fromLatin1(slot.name), c);
            connect(c, &QComboBox::currentIndexChanged, this, [this, s, c, slot] {
                auto next = s;
                // "—" converts to -1; any pick sets the channel override for all six mappings
                // together.
                next.channels.*(slot.member) = c->currentData().toString().toInt();
                next.overrides.channels = true;
                edit(next);
            });
        }
        auto* reset = new QPushButton(tr("Reset Channels to Auto"), root);
        f->addRow(reset);
        // Hidden in line-to-line mode, where there are no combos to reset.
        reset->setVisible(!ll);
        connect(reset, &QPushButton::clicked, this, [this, s] {
            auto next = s;
            // Clears all six mappings to their defaults together with the override flag.
            next.channels = {};
            next.overrides.channels = false;
            edit(next);
        });
    }

    // --- CT / VT ---
    {
        auto* f = section("CT / VT");
        // CT and VT ratios must be strictly positive; !(v > 0) also refuses NaN.
        auto ratio = [&](const QString& name, double value,
                         double pr::FaultLocationSettings::*member) {
            field(f, name, value, 1, [this, s, name, member, rejectPositive](double v) {
                if (!(v > 0))
                    return rejectPositive(name);
                auto next = s;
                next.*member = v;
                edit(next);
                return true;
            });
        };
        ratio(tr("CT primary"), s.ctPrimary, &pr::FaultLocationSettings::ctPrimary);
        ratio(tr("CT secondary"), s.ctSecondary, &pr::FaultLocationSettings::ctSecondary);
        ratio(tr("VT primary"), s.vtPrimary, &pr::FaultLocationSettings::vtPrimary);
        ratio(tr("VT secondary"), s.vtSecondary, &pr::FaultLocationSettings::vtSecondary);
    }

    // --- Source Impedance ---
    {
        auto* f = section("Source Impedance", tr("(optional)"));
        // A default SourceImpedance fills the rows while none is stored.
        const auto zs = s.sourceImpedance.value_or(pr::SourceImpedance{});
        auto source = [&](const QString& head, const QString& sub, bool local) {
            // The label text contains <sub> markup and is left in Qt's automatic text format, so
            // "Local (Z<sub>S</sub>)" renders with a subscript.
            f->addRow(new QLabel(head + QStringLiteral(" (Z<sub>%1</sub>)").arg(sub), root));
            const auto& part = local ? zs.zsLocal : zs.zsRemote;
            // Magnitudes must be finite and non-negative; 0 is accepted.
            field(f, head + tr(" magnitude (Ω)"), part.mag, 3, [this, s, head, local](double v) {
                if (!std::isfinite(v) || v < 0) {
                    if (services().errorToast)
                        services().errorToast(
                            tr("Invalid value"),
                            tr("%1 source impedance cannot be negative.").arg(head));
                    return false;
                }
                auto next = s;
                // The first entry creates the whole SourceImpedance from defaults, so the other
                // end gets default values too.
                auto z = next.sourceImpedance.value_or(pr::SourceImpedance{});
                (local ? z.zsLocal : z.zsRemote).mag = v;
                next.sourceImpedance = z;
                edit(next);
                return true;
            });
            // Angles commit without a range check.
            field(f, head + tr(" angle (°)"), part.angle, 1, [this, s, local](double v) {
                auto next = s;
                auto z = next.sourceImpedance.value_or(pr::SourceImpedance{});
                (local ? z.zsLocal : z.zsRemote).angle = v;
                next.sourceImpedance = z;
                edit(next);
                return true;
            });
        };
        source(tr("Local"), QStringLiteral("S"), true);
        source(tr("Remote"), QStringLiteral("R"), false);
        f->addRow(muted(tr("Required for Eriksson and Novosel algorithms."), root));
    }
    // --- Two-ended ---
    {
        auto* f = section("Two-ended");
        // addTwoEndedSettingsRows builds the two-ended rows; its callback replaces the whole
        // twoEnded block and commits it.
        addTwoEndedSettingsRows(f, root, s.twoEnded, m_recording.get(),
                                [this, s](const pr::TwoEndedSettings& te) {
                                    auto next = s;
                                    next.twoEnded = te;
                                    edit(next);
                                });
    }
    layout->addStretch(1);

    // The old panel may be the sender of the edit that led here: it goes on
    // the next turn, silenced so that losing focus commits nothing.
    if (QWidget* old = m_panel->takeWidget()) {
        // Blocking every child's signals keeps a focus-out editingFinished from committing with
        // the stale snapshot; deleteLater lets a handler still running on the old panel finish
        // first. takeWidget returns null on the first build.
        for (auto* child : old->findChildren<QWidget*>())
            child->blockSignals(true);
        old->hide();
        old->deleteLater();
    }
    // The new root replaces the old one as the scroll area's widget.
    m_panel->setWidget(root);
}

}  // namespace velmor::ui
