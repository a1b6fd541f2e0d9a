// The settings panel of the "Distance Protection" tab. It is rebuilt from
// the settings and the latest analysis whenever either changes; every
// control commits a whole new DistanceProtectionSettings through the page.

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

#include "core/viewer/distance_view.h"
#include "core/viewer/viewer_texts.h"
#include "ui/protection/distance_view.h"

namespace velmor::ui {

namespace vv = velmor::viewer;
namespace pr = velmor::protection;

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QString numberText(double v, int decimals) {
    return QString::fromStdString(vv::fixedText(v, decimals));
}

// Plain text format keeps a caller's string from being read as rich text; word wrap lets long
// notes fit the fixed-width panel.
QLabel* muted(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: #6b7b79;"));
    return l;
}

// What a typed number may be.
enum class Accept { Positive, NonNegative, Finite };

// Non-finite values are refused under every rule before the rule itself is checked. Positive
// refuses zero, NonNegative admits it, and Finite admits any finite number. For example, 0 is
// refused under Positive, and −0.0 is accepted under NonNegative because −0.0 >= 0 holds.
bool accepted(Accept rule, double v) {
    if (!std::isfinite(v))
        return false;
    if (rule == Accept::Positive)
        return v > 0;
    if (rule == Accept::NonNegative)
        return v >= 0;
    return true;
}

}  // namespace

// Builds a whole new widget tree under root and swaps it into m_panel at the end. Every handler
// works from s, the settings as they stood at build time, and commits a full copy through edit().
// The panel is rebuilt each time the settings come back changed, so that copy stays current.
void DistanceView::buildPanel() {
    auto* root = new QWidget;
    auto* layout = new QVBoxLayout(root);
    const auto s = m_settings;
    const auto* a = analysis();
    // The guard lets a field handler that fires after the view is gone return without touching it.
    QPointer<DistanceView> self(this);

    // A collapsible section; the open state survives rebuilds.
    auto section = [&](const std::string& title) {
        auto* head = new QToolButton(root);
        head->setText(q(title));
        head->setAccessibleName(q(title));
        head->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        head->setAutoRaise(true);
        head->setCheckable(true);
        // operator[] inserts false for a title seen for the first time, so a section with no
        // stored state starts closed.
        const bool open = m_sectionOpen[title];
        head->setChecked(open);
        head->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        layout->addWidget(head);
        auto* body = new QWidget(root);
        body->setObjectName(q("section-" + title));
        auto* form = new QFormLayout(body);
        form->setContentsMargins(8, 0, 0, 8);
        body->setVisible(open);
        layout->addWidget(body);
        // Writing the state back into m_sectionOpen is what lets the next rebuild reopen the same
        // sections. Using body as the context object ties the connection's lifetime to this
        // panel's widgets.
        connect(head, &QToolButton::toggled, body, [this, title, head, body](bool on) {
            m_sectionOpen[title] = on;
            body->setVisible(on);
            head->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
        });
        return form;
    };
    // A number field committing on Enter or on leaving. A value the rule
    // refuses is named in a message; it and an unparsable entry restore the
    // shown value.
    auto field = [&](QFormLayout* form, const QString& rowLabel, const QString& name, double value,
                     int decimals, Accept rule,
                     std::function<void(pr::DistanceProtectionSettings&, double)> set) {
        // Each field shows the value rounded to the given decimals. Only text that differs from
        // that shown text counts as an edit.
        auto* e = new QLineEdit(numberText(value, decimals), root);
        e->setAccessibleName(name);
        e->setObjectName(name);
        // A retyped value that formats exactly like the shown text commits nothing.
        const QString shown = e->text();
        connect(e, &QLineEdit::editingFinished, this, [this, self, e, shown, s, name, rule, set] {
            if (!self || e->text() == shown)
                return;
            bool ok = false;
            // Parsing uses the C locale whatever the user's locale is, so "1.5" parses and "1,5"
            // does not. An unparsable entry is restored silently.
            const double v = QLocale::c().toDouble(e->text().trimmed(), &ok);
            if (!ok || !accepted(rule, v)) {
                e->setText(shown);
                // A message appears only for a number that parsed but was refused. Positive fields
                // get the "greater than zero" wording, and the other rules get the "cannot be
                // negative" wording.
                if (ok && services().errorToast) {
                    services().errorToast(
                        tr("Invalid value"),
                        rule == Accept::Positive
                            ? tr("%1 must be a number greater than zero.").arg(name)
                            : tr("%1 cannot be negative.").arg(name));
                }
                return;
            }
            // The setter changes one member of a copy of s, and the whole settings object is
            // committed.
            auto next = s;
            set(next, v);
            edit(next);
        });
        form->addRow(rowLabel, e);
        return e;
    };

    // --- Channels ---
    {
        auto* f = section("Channels");
        // The explicit map in the settings takes precedence. Without one, the map detected by the
        // analysis is used, and without an analysis an empty default map is used.
        const pr::DistanceChannelMap map =
            s.channelMap ? *s.channelMap : (a ? a->loci.channelMap : pr::DistanceChannelMap{});
        // Only the exact string "line-to-line" selects line-to-line labels; any other mode is
        // shown as phase-neutral.
        const bool ll = map.mode == "line-to-line";
        auto* badge = new QLabel(ll ? tr("Line-to-Line") : tr("Phase-Neutral"), root);
        badge->setObjectName(QStringLiteral("channelModeBadge"));
        badge->setStyleSheet(QStringLiteral(
            "border: 1px solid #60a5fa; border-radius: 8px; padding: 1px 6px; color: #2563eb;"));
        f->addRow(badge);
        // The first entry "—" carries −1, meaning unassigned. Every other entry carries its index
        // into the recording's analogChannels.
        std::vector<std::pair<QString, int>> items{{QStringLiteral("—"), -1}};
        if (m_recording) {
            const auto& channels = m_recording->analogChannels;
            for (size_t i = 0; i < channels.size(); ++i)
                items.emplace_back(q(channels[i].name) + QStringLiteral(" (") +
                                       q(channels[i].unit) + QStringLiteral(")"),
                                   int(i));
        }
        // A label paired with a pointer to a member of DistanceChannelMap lets one selector serve
        // all six slots.
        struct Slot {
            const char* name;
            std::optional<int> pr::DistanceChannelMap::*member;
        };
        // In line-to-line mode only the labels change; the values are still stored in va, vb and
        // vc.
        const Slot voltages[] = {{ll ? "VAB" : "VA", &pr::DistanceChannelMap::va},
                                 {ll ? "VBC" : "VB", &pr::DistanceChannelMap::vb},
                                 {ll ? "VCA" : "VC", &pr::DistanceChannelMap::vc}};
        const Slot currents[] = {{"IA", &pr::DistanceChannelMap::ia},
                                 {"IB", &pr::DistanceChannelMap::ib},
                                 {"IC", &pr::DistanceChannelMap::ic}};
        auto selector = [&](const Slot& slot) {
            auto* c = new QComboBox(root);
            c->setAccessibleName(QString::fromLatin1(slot.name));
            for (const auto& [text, index] : items)
                c->addItem(text, index);
            const auto current = map.*(slot.member);
            // A stored index missing from the list falls back to "—". For example, va = 7 in a
            // recording with five analog channels gives findData(7) = −1, so entry 0 is shown.
            const int at = c->findData(current ? *current : -1);
            c->setCurrentIndex(at < 0 ? 0 : at);
            f->addRow(QString::fromLatin1(slot.name), c);
            // The handler copies the whole map resolved at build time. Choosing one channel
            // therefore writes every other slot, including any taken from the analysis, into
            // settings.channelMap, and from then on the map is explicit.
            connect(c, &QComboBox::currentIndexChanged, this, [this, s, map, c, slot] {
                auto next = s;
                auto m = map;
                const int v = c->currentData().toInt();
                // The "—" entry (−1) clears the slot instead of storing a negative index.
                m.*(slot.member) = v >= 0 ? std::optional(v) : std::nullopt;
                next.channelMap = m;
                edit(next);
            });
        };
        f->addRow(muted(tr("Voltage"), root));
        for (const auto& slot : voltages)
            selector(slot);
        f->addRow(muted(tr("Current"), root));
        for (const auto& slot : currents)
            selector(slot);
    }

    // --- Line parameters shared with the Fault Location tab ---
    if (vv::lineParametersDiffer(s, m_lineSettings)) {
        auto* box = new QFrame(root);
        box->setObjectName(QStringLiteral("lineDiffers"));
        box->setStyleSheet(QStringLiteral(
            "QFrame#lineDiffers { border: 1px solid #f59e0b; border-radius: 4px; }"));
        auto* v = new QVBoxLayout(box);
        auto* text = new QLabel(q(vv::DISTANCE_LINE_DIFFERS_TEXT), box);
        text->setStyleSheet(QStringLiteral("color: #b45309;"));
        text->setWordWrap(true);
        v->addWidget(text);
        auto* push = new QPushButton(tr("Apply these to all tabs"), box);
        auto* pull = new QPushButton(tr("Use Fault Location values"), box);
        v->addWidget(push);
        v->addWidget(pull);
        layout->addWidget(box);
        // Neither button changes settings here; each sends a ViewState edit to the page through
        // editRequested.
        connect(push, &QPushButton::clicked, this, [this] {
            emit editRequested(
                [](vv::ViewState& st) { return vv::pushDistanceLineParameters(st); });
        });
        connect(pull, &QPushButton::clicked, this, [this] {
            emit editRequested(
                [](vv::ViewState& st) { return vv::pushFaultLocationLineParameters(st); });
        });
    }

    // --- Line Impedance ---
    {
        auto* f = section("Line Impedance");
        // Magnitudes must be positive, while angles only need to be finite, so negative angles are
        // allowed.
        field(f, tr("Z₁ mag"), tr("Z₁ mag"), s.z1Mag, 3, Accept::Positive,
              [](auto& n, double v) { n.z1Mag = v; });
        field(f, tr("Z₁ ang"), tr("Z₁ ang"), s.z1Angle, 2, Accept::Finite,
              [](auto& n, double v) { n.z1Angle = v; });
        field(f, tr("Z₀ mag"), tr("Z₀ mag"), s.z0Mag, 3, Accept::Positive,
              [](auto& n, double v) { n.z0Mag = v; });
        field(f, tr("Z₀ ang"), tr("Z₀ ang"), s.z0Angle, 2, Accept::Finite,
              [](auto& n, double v) { n.z0Angle = v; });
        field(f, tr("RCA"), tr("RCA"), s.rcaAngle, 1, Accept::Finite,
              [](auto& n, double v) { n.rcaAngle = v; });
        // k0 is computed from the committed settings at build time; it follows an edit only once
        // the panel is rebuilt with the new values.
        const auto k0 = pr::computeK0Factor(s.z1Mag, s.z1Angle, s.z0Mag, s.z0Angle);
        auto* k0Line =
            new QLabel(q(pr::k0Text(k0)) + QStringLiteral(" ") + q(pr::k0RectText(k0)), root);
        k0Line->setObjectName(QStringLiteral("k0"));
        k0Line->setWordWrap(true);
        f->addRow(k0Line);
    }

    // --- Characteristic ---
    {
        auto* f = section("Characteristic");
        auto* mho = new QRadioButton(tr("Mho"), root);
        auto* polygon = new QRadioButton(tr("Polygonal"), root);
        auto* group = new QButtonGroup(root);
        group->addButton(mho);
        group->addButton(polygon);
        // Any characteristic other than "polygonal" shows Mho.
        const bool polygonal = s.characteristic == "polygonal";
        (polygonal ? polygon : mho)->setChecked(true);
        auto* row = new QWidget(root);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(mho);
        h->addWidget(polygon);
        h->addStretch(1);
        f->addRow(row);
        // Only Mho's toggle is connected. The button group makes a click on either button toggle
        // Mho, so true commits "mho" and false commits "polygonal". The initial setChecked above
        // runs before this connection, so building commits nothing.
        connect(mho, &QRadioButton::toggled, this, [this, s](bool on) {
            auto next = s;
            next.characteristic = on ? "mho" : "polygonal";
            edit(next);
        });
        // Directional clipping is offered only while the characteristic is polygonal.
        if (polygonal) {
            auto* clip = new QCheckBox(tr("Directional clipping"), root);
            clip->setChecked(s.directionalClip);
            f->addRow(clip);
            connect(clip, &QCheckBox::toggled, this, [this, s](bool on) {
                auto next = s;
                next.directionalClip = on;
                edit(next);
            });
        }
    }

    // --- Zones ---
    {
        auto* f = section("Zones");
        const bool polygonal = s.characteristic == "polygonal";
        for (size_t i = 0; i < s.zones.size(); ++i) {
            const auto& z = s.zones[i];
            // Zone names count from 1: index 0 is Z1.
            const QString zn = QStringLiteral("Z%1").arg(i + 1);
            const auto c = vv::zoneColor(i);
            auto* card = new QFrame(root);
            card->setObjectName(QStringLiteral("zoneCard"));
            card->setStyleSheet(
                QStringLiteral("QFrame#zoneCard { border-left: 4px solid rgb(%1,%2,%3); }")
                    .arg(c.r)
                    .arg(c.g)
                    .arg(c.b));
            auto* v = new QVBoxLayout(card);
            v->setContentsMargins(6, 2, 2, 2);
            auto* head = new QHBoxLayout;
            auto* title = new QLabel(zn, card);
            title->setStyleSheet(QStringLiteral("font-weight: bold; color: rgb(%1,%2,%3);")
                                     .arg(c.r)
                                     .arg(c.g)
                                     .arg(c.b));
            head->addWidget(title);
            head->addStretch(1);
            // The remove button exists only while there are two or more zones, so this panel never
            // removes the last zone.
            if (s.zones.size() > 1) {
                auto* remove = new QToolButton(card);
                remove->setText(QStringLiteral("✕"));
                remove->setToolTip(tr("Remove Zone %1").arg(i + 1));
                remove->setAccessibleName(tr("Remove Zone %1").arg(i + 1));
                head->addWidget(remove);
                // The zone's index at build time is captured; the erase applies to a copy of the
                // settings of that build.
                connect(remove, &QToolButton::clicked, this, [this, s, i] {
                    auto next = s;
                    next.zones.erase(next.zones.begin() + std::ptrdiff_t(i));
                    edit(next);
                });
            }
            v->addLayout(head);
            auto* form = new QFormLayout;
            form->setContentsMargins(0, 0, 0, 0);
            v->addLayout(form);
            // Object and accessible names get the zone prefix, for example "Z2 ms", so that fields
            // of different zones stay distinct. The setter writes member of zone i in the copy.
            auto zoneField = [&](const QString& rowLabel, double value, int decimals, Accept rule,
                                 double pr::DistanceZone::*member) {
                field(form, rowLabel, zn + QStringLiteral(" ") + rowLabel, value, decimals, rule,
                      [i, member](auto& n, double x) { n.zones[i].*member = x; });
            };
            // Both characteristics edit reachOhms; only the label changes, to X Ω for polygonal
            // and |Z| Ω for mho.
            zoneField(polygonal ? tr("X Ω") : tr("|Z| Ω"), z.reachOhms, 3, Accept::Positive,
                      &pr::DistanceZone::reachOhms);
            // Zone time has 0 decimals, and zero is accepted.
            zoneField(tr("ms"), z.timeMs, 0, Accept::NonNegative, &pr::DistanceZone::timeMs);
            auto* dir = new QComboBox(card);
            dir->setAccessibleName(zn + tr(" Dir"));
            dir->addItem(tr("→ Fwd"), QStringLiteral("forward"));
            dir->addItem(tr("← Rev"), QStringLiteral("reverse"));
            // Any direction other than "reverse" shows Fwd, and the item data ("forward" or
            // "reverse") is the string that gets stored.
            dir->setCurrentIndex(z.direction == "reverse" ? 1 : 0);
            form->addRow(tr("Dir"), dir);
            connect(dir, &QComboBox::currentIndexChanged, this, [this, s, i, dir] {
                auto next = s;
                next.zones[i].direction = dir->currentData().toString().toStdString();
                edit(next);
            });
            zoneField(tr("α °"), z.alphaAngleDeg, 1, Accept::Finite,
                      &pr::DistanceZone::alphaAngleDeg);
            // Resistive reaches and σ exist only in polygonal mode; in mho mode they are neither
            // shown nor edited.
            if (polygonal) {
                zoneField(tr("Rφ Ω"), z.rReachPhaseOhms, 3, Accept::Positive,
                          &pr::DistanceZone::rReachPhaseOhms);
                zoneField(tr("Rg Ω"), z.rReachGroundOhms, 3, Accept::Positive,
                          &pr::DistanceZone::rReachGroundOhms);
                zoneField(tr("σ °"), z.sigmaAngleDeg, 1, Accept::Finite,
                          &pr::DistanceZone::sigmaAngleDeg);
                form->addRow(muted(tr("tilt"), card));
            }
            f->addRow(card);
        }
        auto* add = new QPushButton(tr("Add Zone"), root);
        f->addRow(add);
        connect(add, &QPushButton::clicked, this, [this, s] {
            auto next = s;
            // The new zone's values come from pr::newDistanceZone applied to the current settings.
            next.zones.push_back(pr::newDistanceZone(s));
            edit(next);
        });
    }

    // --- Load Encroachment ---
    {
        auto* f = section("Load Encroachment");
        // Zero is accepted here, unlike the other ohm fields; as the note below says, 0 turns the
        // circle off.
        field(f, tr("Z_load Ω"), tr("Z_load"), s.loadImpedanceOhms, 3, Accept::NonNegative,
              [](auto& n, double v) { n.loadImpedanceOhms = v; });
        f->addRow(muted(tr("Set > 0 to show minimum load impedance circle. 0 = disabled."), root));
    }

    // --- CT / VT ---
    {
        auto* f = section("CT / VT");
        field(f, tr("CT ratio primary (A)"), tr("CT primary"), s.ctPrimary, 1, Accept::Positive,
              [](auto& n, double v) { n.ctPrimary = v; });
        field(f, tr("CT ratio secondary (A)"), tr("CT secondary"), s.ctSecondary, 1,
              Accept::Positive, [](auto& n, double v) { n.ctSecondary = v; });
        field(f, tr("VT ratio primary (V)"), tr("VT primary"), s.vtPrimary, 1, Accept::Positive,
              [](auto& n, double v) { n.vtPrimary = v; });
        field(f, tr("VT ratio secondary (V)"), tr("VT secondary"), s.vtSecondary, 1,
              Accept::Positive, [](auto& n, double v) { n.vtSecondary = v; });
        // The mark appears only when the CT/VT ratios match the page's scaling config.
        if (vv::ratiosSynced(s, m_scaling)) {
            auto* synced = new QLabel(tr("✓ Synced"), root);
            synced->setObjectName(QStringLiteral("ratiosSynced"));
            synced->setStyleSheet(QStringLiteral("color: #16a34a;"));
            f->addRow(synced);
        }
    }

    // --- FAULT WINDOW ---
    {
        auto* f = section("FAULT WINDOW");
        auto timeRow = [&](const QString& name, bool inception) {
            // The shown time is chosen in this order: the tab's own override, then the analysis's
            // detected time, then the page's fault window.
            const auto local = inception ? s.faultInceptionMs : s.faultClearanceMs;
            const double shownValue =
                local ? *local
                      : (a ? (inception ? a->inceptionMs : a->clearanceMs)
                           : (inception ? m_window.inceptionMs : m_window.clearanceMs));
            auto* row = new QWidget(root);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            // A negative time means none, and the field is left empty. For example, inceptionMs =
            // −1 with no override gives an empty field.
            auto* e = new QLineEdit(shownValue >= 0 ? numberText(shownValue, 1) : QString(), row);
            e->setAccessibleName(name);
            e->setObjectName(name);
            const QString shown = e->text();
            // Any finite value is accepted, including negative ones. Clearing a shown value fails
            // to parse and restores it, and leaving an empty field empty commits nothing.
            connect(e, &QLineEdit::editingFinished, this, [this, self, e, shown, inception] {
                if (!self || e->text() == shown)
                    return;
                bool ok = false;
                const double v = QLocale::c().toDouble(e->text().trimmed(), &ok);
                if (!ok || !std::isfinite(v)) {
                    e->setText(shown);
                    return;
                }
                commitFaultTime(inception, v);
            });
            h->addWidget(e, 1);
            h->addWidget(new QLabel(tr("ms"), row));
            // Without an override the value is labelled AUTO. With one, the Auto button commits
            // nullopt, which drops the override.
            if (!local) {
                h->addWidget(muted(tr("AUTO"), row));
            } else {
                auto* b = new QToolButton(row);
                b->setText(tr("Auto"));
                b->setToolTip(tr("Reset to auto-detected value"));
                b->setAccessibleName(tr("Reset to auto-detected value"));
                h->addWidget(b);
                connect(b, &QToolButton::clicked, this,
                        [this, inception] { commitFaultTime(inception, std::nullopt); });
            }
            f->addRow(name, row);
        };
        timeRow(tr("Inception"), true);
        timeRow(tr("Clearance"), false);
        // The note appears only when an analysis exists and reports no inception (negative).
        if (a && a->inceptionMs < 0) {
            auto* none = muted(tr("No fault detected. Type an inception to judge the zones "
                                  "from that instant."),
                               root);
            none->setObjectName(QStringLiteral("noFaultNote"));
            f->addRow(none);
        }
    }
    layout->addStretch(1);

    // The old panel may be the sender of the edit that led here: it goes on
    // the next turn, silenced so that losing focus commits nothing.
    if (QWidget* old = m_panel->takeWidget()) {
        for (auto* child : old->findChildren<QWidget*>())
            child->blockSignals(true);
        old->hide();
        old->deleteLater();
    }
    // From here m_panel owns root; the next build takes it back out with takeWidget.
    m_panel->setWidget(root);
}

}  // namespace velmor::ui
