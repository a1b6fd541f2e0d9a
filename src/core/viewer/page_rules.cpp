/*
 * Derives the viewer page's decisions from a loaded recording and its saved view state, without
 * touching any UI. Opening a recording runs initialViewState and initialCursorTime. The values
 * computed once per recording (scale factors, time bounds, classification options, automatic
 * fault-identification channels) are then passed to the tabs. syncProtectionRatios keeps the
 * distance and fault-location CT/VT ratios equal to the scaling record's. The tab functions share
 * the VIEW_TAB_IDS and PROTECTION_TAB_IDS tables, so a new tab id has to be known to isViewTab,
 * railGroups and tabHosting together; the rest turn sizes and text into sidebar widths, strip
 * heights, titles and dialog text.
 */
#include "core/viewer/page_rules.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/analysis/channel_detection.h"
#include "core/analysis/phasor.h"
#include "core/viewer/annotations.h"
#include "core/viewer/viewer_texts.h"

namespace velmor::viewer {

namespace {

// Counts UTF-8 code points by skipping continuation bytes (top bits 10), so the two-byte "°"
// counts as 1 and "kV" as 2; readoutSidebarWidth uses this to measure text in characters rather
// than bytes.
size_t codePointCount(std::string_view s) {
    size_t n = 0;
    for (char c : s) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

// Detection indices of 0 or below become -1, the "no channel" value written into ChannelIndices;
// positive values pass through unchanged, so 3 stays 3.
int refIndex(long long index) {
    return index > 0 ? static_cast<int>(index) : -1;
}

}  // namespace

// --- opening --------------------------------------------------------------

std::set<int> changingDigitalChannels(const comtrade::Recording& recording) {
    std::set<int> out;
    for (size_t i = 0; i < recording.digitalChannels.size(); ++i) {
        // Channels past the end of samples.digital have no sample column; the loop stops at the
        // first such channel, so they and all later ones start hidden.
        if (i >= recording.samples.digital.size())
            break;
        const auto& values = recording.samples.digital[i];
        // A channel that stays 0 throughout starts hidden; a single non-zero sample anywhere in it
        // makes it visible.
        if (std::any_of(values.begin(), values.end(), [](uint8_t v) { return v != 0; })) {
            out.insert(static_cast<int>(i));
        }
    }
    return out;
}

ViewState initialViewState(const comtrade::Recording& recording,
                           const ViewStateDefaults& defaults) {
    ViewState state;
    state.colorScheme = defaults.colorScheme;
    state.groupBy = defaults.groupBy;
    state.splitRatio = defaults.splitRatio;
    // Annotations are taken from the INF text only when the file has such text and extraction
    // yields a non-empty list; otherwise the default annotations stay.
    if (recording.metadata.infoText) {
        if (auto list = extractAnnotationsFromINF(*recording.metadata.infoText);
            list && !list->empty()) {
            state.annotations = std::move(*list);
        }
    }
    // Every analog channel starts visible, keyed by its position 0..n-1.
    for (size_t i = 0; i < recording.analogChannels.size(); ++i) {
        state.visibleAnalog.insert(static_cast<int>(i));
    }
    state.visibleDigital = changingDigitalChannels(recording);
    // Scaling starts from the ratios stored with the channels, so the first display matches the
    // file.
    state.scalingConfig = comtrade::extractScalingConfigFromFile(recording.analogChannels);
    return state;
}

std::optional<double> initialCursorTime(const comtrade::Recording& recording,
                                        std::optional<double> currentCursor,
                                        double automaticInceptionMs) {
    // An existing cursor is never moved: the caller gets nothing and keeps the cursor it has.
    if (currentCursor)
        return std::nullopt;
    const auto [first, last] = timeBounds(recording);
    // Written as !(last > first) so that a single-sample recording, an empty one ((0, 0) from
    // timeBounds) and NaN times all give no cursor.
    if (!(last > first))
        return std::nullopt;
    // A non-negative inception is used as is, without clamping to the time range. A negative one
    // falls back to the middle, so times 0..200 ms give 100.
    if (automaticInceptionMs >= 0)
        return automaticInceptionMs;
    return (first + last) / 2;
}

// --- values handed to the tabs ----------------------------------------------

comtrade::ChannelScaleFactors viewerScaleFactors(const comtrade::Recording& recording,
                                                 const ViewState& state) {
    // The positions in channelInverted are copied into a vector, in their iteration order, which
    // is the form buildChannelScaleFactors takes.
    const std::vector<int> inverted(state.channelInverted.begin(), state.channelInverted.end());
    return comtrade::buildChannelScaleFactors(recording.analogChannels, state.scalingConfig,
                                              inverted);
}

std::pair<double, double> timeBounds(const comtrade::Recording& recording) {
    const auto& ts = recording.samples.timestamps;
    if (ts.empty())
        return {0, 0};
    // These are the first and last stored timestamps, not a minimum and maximum, so the bounds
    // follow the sample order.
    return {ts.front(), ts.back()};
}

double viewerNominalFrequency(const comtrade::Recording& recording) {
    return analysis::nominalFrequencyOrDefault(recording.metadata.nominalFrequency);
}

protection::FaultTiming effectiveFaultWindow(
    const std::optional<FaultWindowOverride>& override,
    const std::optional<protection::FaultTiming>& automatic) {
    // The override's two instants are copied field by field, so an override wins even when an
    // automatic timing exists.
    if (override)
        return {override->inceptionMs, override->clearanceMs};
    if (automatic)
        return *automatic;
    return {-1, -1};
}

std::optional<protection::LineImpedance> classificationLineImpedance(
    const protection::FaultLocationSettings& s) {
    // The negated comparisons also reject NaN; lineLength is only checked here and does not enter
    // the result.
    if (!(s.z1Mag > 0) || !(s.lineLength > 0))
        return std::nullopt;
    // Example: z1 = 1∠80° and z0 = 3∠80° give k = 3, θ = 0, re = (3 − 1)/3 ≈ 0.667 and im = 0, so
    // k0 ≈ 0.667∠0°. With z0Mag = 0, re = −1/3 and k0 ≈ 0.333∠180°.
    const double k = s.z0Mag / s.z1Mag;
    const double theta = (s.z0Angle - s.z1Angle) * std::numbers::pi / 180;
    const double re = (k * std::cos(theta) - 1) / 3;
    const double im = k * std::sin(theta) / 3;
    protection::LineImpedance z;
    z.z1Angle = s.z1Angle;
    z.k0Mag = std::sqrt(re * re + im * im);
    // atan2 keeps the quadrant, so the k0 angle lies in (−180°, 180°].
    z.k0Angle = std::atan2(im, re) * 180 / std::numbers::pi;
    return z;
}

ClassificationScales classificationScales(const comtrade::Recording& recording,
                                          const comtrade::ChannelScaleFactors& factors) {
    ClassificationScales scales;
    bool ct = false, vt = false;
    // The scan ends once both a CT and a VT factor are found; each comes from the first matching
    // channel in position order.
    for (size_t i = 0; i < recording.analogChannels.size() && !(ct && vt); ++i) {
        const auto& ch = recording.analogChannels[i];
        auto it = factors.find(static_cast<int>(i));
        // The magnitude of the factor: inverting a channel turns its phasor,
        // it does not change the size of what the classifier compares.
        const double f = it == factors.end() ? 1.0 : std::fabs(it->second);
        // Current detection is tried first, so a channel that passes both tests sets only the CT
        // scale.
        if (!ct && analysis::isCurrentChannel(ch)) {
            scales.ct = f;
            ct = true;
        } else if (!vt && analysis::isVoltageChannel(ch)) {
            scales.vt = f;
            vt = true;
        }
    }
    return scales;
}

protection::ClassificationOptions pageClassificationOptions(
    const comtrade::Recording& recording, const protection::FaultIdSettings& settings,
    const protection::FaultDetectionThresholds& thresholds,
    const protection::FaultLocationSettings& faultLocation,
    const comtrade::ChannelScaleFactors& factors) {
    protection::ClassificationOptions base;
    base.thresholds = thresholds;
    base.lineImpedance = classificationLineImpedance(faultLocation);
    const ClassificationScales scales = classificationScales(recording, factors);
    base.ctScale = scales.ct;
    base.vtScale = scales.vt;
    // The start time is passed on only when the metadata holds a finite value; otherwise base
    // keeps its own default.
    if (std::isfinite(recording.metadata.startTime))
        base.startTime = recording.metadata.startTime;
    // Thresholds, impedance, scales and start time form the base that
    // classificationOptionsFromSettings combines with the user's fault-ID settings.
    return protection::classificationOptionsFromSettings(settings, base);
}

std::string pageFaultTypeLabel(const std::optional<protection::ClassificationTimeline>& timeline) {
    if (!timeline)
        return "Unknown";
    // An earth-fault code ("SPEF-Sustainable") names the fault's character,
    // not its phase: the phase is added so the badge says where it is.
    std::string label;
    // Example: segments "Unknown", "AG" (no earth-fault character) and "SPEF-Sustainable" (phases
    // {"A"}) give "AG → SPEF-Sustainable · A-G". "Unknown" segments are dropped, and only the
    // first listed phase is named.
    for (const auto& segment : timeline->segments) {
        if (segment.classification == "Unknown")
            continue;
        if (!label.empty())
            label += " → ";
        label += segment.classification;
        if (segment.character != protection::EarthFaultCharacter::None && !segment.phases.empty())
            label += " · " + segment.phases.front() + "-G";
    }
    // A timeline with no segments, or only "Unknown" ones, also reads "Unknown".
    return label.empty() ? std::string("Unknown") : label;
}

protection::FaultIdSettings withAutomaticFaultIdChannels(
    protection::FaultIdSettings settings, const std::vector<comtrade::AnalogChannel>& channels) {
    // Channels the user set by hand are never replaced by detection.
    if (settings.overrides.channels)
        return settings;
    protection::ChannelIndices idx;
    if (auto v = analysis::autoDetectVoltageChannels(channels)) {
        // Line-to-line voltages fill the phase slots pairwise: vab into va, vbc into vb, vca into
        // vc. A missing pair leaves that slot at its initial value.
        if (v->mode == "line-to-line" && v->lineToLine) {
            const auto& ll = *v->lineToLine;
            if (ll.vab)
                idx.va = refIndex(ll.vab->index);
            if (ll.vbc)
                idx.vb = refIndex(ll.vbc->index);
            if (ll.vca)
                idx.vc = refIndex(ll.vca->index);
        } else if (v->phaseNeutral) {
            idx.va = refIndex(v->phaseNeutral->va.index);
            idx.vb = refIndex(v->phaseNeutral->vb.index);
            idx.vc = refIndex(v->phaseNeutral->vc.index);
        }
    }
    // Currents are written only when detection returns a set, and then all three slots are
    // written.
    if (auto c = analysis::autoDetectCurrentChannels(channels)) {
        idx.ia = refIndex(c->ia.index);
        idx.ib = refIndex(c->ib.index);
        idx.ic = refIndex(c->ic.index);
    }
    // The detected indices go into settings.channels while overrides.channels stays empty, so a
    // later call detects again.
    settings.channels = idx;
    return settings;
}

bool syncProtectionRatios(ViewState& state) {
    const auto& sc = state.scalingConfig;
    auto& d = state.distanceProtectionSettings;
    auto& f = state.faultLocationSettings;
    // The comparison has to run before the assignments below; after them it would always report no
    // change.
    const bool changed = d.ctPrimary != sc.ctPrimary || d.ctSecondary != sc.ctSecondary ||
                         d.vtPrimary != sc.vtPrimary || d.vtSecondary != sc.vtSecondary ||
                         f.ctPrimary != sc.ctPrimary || f.ctSecondary != sc.ctSecondary ||
                         f.vtPrimary != sc.vtPrimary || f.vtSecondary != sc.vtSecondary;
    d.ctPrimary = f.ctPrimary = sc.ctPrimary;
    d.ctSecondary = f.ctSecondary = sc.ctSecondary;
    d.vtPrimary = f.vtPrimary = sc.vtPrimary;
    d.vtSecondary = f.vtSecondary = sc.vtSecondary;
    return changed;
}

// --- tabs ---------------------------------------------------------------------

bool isViewTab(std::string_view id) {
    // Linear search over the 14 ids; "analysis" is in the table so that normalizeViewTab can
    // accept it.
    return std::find(VIEW_TAB_IDS.begin(), VIEW_TAB_IDS.end(), id) != VIEW_TAB_IDS.end();
}

bool isProtectionTab(std::string_view id) {
    return std::find(PROTECTION_TAB_IDS.begin(), PROTECTION_TAB_IDS.end(), id) !=
           PROTECTION_TAB_IDS.end();
}

std::optional<std::string> normalizeViewTab(std::string_view id) {
    if (!isViewTab(id))
        return std::nullopt;
    // "analysis" is an alias that always lands on "waveforms".
    if (id == "analysis")
        return std::string("waveforms");
    return std::string(id);
}

std::string initialViewTab(std::optional<std::string_view> queryTab,
                           std::optional<std::string_view> rememberedTab,
                           std::string_view defaultTabSetting) {
    // Candidates are tried in the order query, remembered, setting, and an unusable id falls
    // through to the next one. Example: query "foo" with remembered "analysis" gives "waveforms"
    // from the remembered tab.
    for (const auto& candidate :
         {queryTab, rememberedTab, std::optional<std::string_view>(defaultTabSetting)}) {
        if (!candidate)
            continue;
        if (auto tab = normalizeViewTab(*candidate))
            return *tab;
    }
    return "waveforms";
}

const std::vector<RailGroup>& railGroups() {
    // The groups are built once, on the first call. The returned reference stays valid for the
    // rest of the program, and every string_view points at a literal.
    static const std::vector<RailGroup> groups{
        {"view",
         {{"waveforms", "Waveforms", "Waveforms"},
          {"phasors", "Phasors", "Phasors"},
          {"readout", "Readout", "Readout"}}},
        {"measure",
         {{"compute", "Compute", "Compute"},
          {"power", "Power", "Power"},
          {"harmonics", "Harmonics", "Harmonics"}}},
        {"diagnose",
         {{"fault-id", "Fault ID", "Fault ID"},
          {"fault-location", "Fault Location", "Fault Loc."},
          {"protection", "Protection", "Protection"}}},
        {"deliver", {{"report", "Report", "Report"}}},
    };
    return groups;
}

std::string_view railItemForTab(std::string_view tab) {
    // The four protection tabs share one rail item, so "distance" maps to "protection".
    if (isProtectionTab(tab))
        return "protection";
    for (const auto& g : railGroups()) {
        for (const auto& item : g.items) {
            if (item.id == tab)
                return item.id;
        }
    }
    // Anything not on the rail, including "analysis" and unknown ids, falls under "waveforms".
    return "waveforms";
}

TabHosting tabHosting(std::string_view tab) {
    if (tab == "waveforms" || tab == "analysis") {
        // Fields go in declaration order: label, scrolls, heavy, showsStrip, showsStatusBar,
        // leftPanel. The waveform tab shows no strip but keeps the status bar and a full,
        // resizable sidebar.
        return {"Waveform Viewer", false, false, false, true, "sidebar"};
    }
    // Fault ID and the report hide the strip, the status bar and the left panel.
    if (tab == "fault-id")
        return {"Fault ID", false, false, false, false, "hidden"};
    if (tab == "report")
        return {"User Report", false, false, false, false, "hidden"};
    // The short forms set only the label and scrolls. Such a tab is not heavy, shows the strip and
    // status bar, and has a "collapsed" left panel from the member defaults.
    if (tab == "phasors")
        return {"Phasor Diagram", true};
    if (tab == "compute")
        return {"Computed Signals", true};
    if (tab == "power")
        return {"Power Analysis", true};
    if (tab == "directional")
        return {"Directional Protection", true};
    // Only differential, distance, overcurrent and fault-location are heavy, and none of them
    // scrolls.
    if (tab == "differential")
        return {"Differential Protection", false, true};
    if (tab == "distance")
        return {"Distance Protection", false, true};
    if (tab == "overcurrent")
        return {"Overcurrent Protection", false, true};
    if (tab == "fault-location")
        return {"Fault Location", false, true};
    if (tab == "harmonics")
        return {"Harmonics Analysis", true};
    if (tab == "readout")
        return {"Readout", true};
    // An unknown tab gets an empty label and the default hosting.
    return {"", false};
}

bool needsHeavyTabGate(std::string_view tab, size_t sampleCount) {
    // The limit is strict: a heavy tab with exactly 50000 samples opens directly, while 50001
    // samples put it behind the gate.
    return tabHosting(tab).heavy && sampleCount > HEAVY_TAB_SAMPLE_LIMIT;
}

TabAvailability tabAvailability(const std::vector<comtrade::AnalogChannel>& channels) {
    TabAvailability a;
    // Both detections run here once, so the tab rules below can be evaluated repeatedly without
    // detecting again.
    a.hasVoltages = analysis::autoDetectVoltageChannels(channels).has_value();
    a.currentSets = static_cast<int>(analysis::detectAllCurrentSets(channels).size());
    return a;
}

std::string defaultProtectionTab(const std::optional<TabAvailability>& availability) {
    if (!availability)
        return "overcurrent";
    // Two current sets take precedence over voltages. No availability at all gives overcurrent, a
    // tab dimmedTabReason never dims.
    if (availability->currentSets >= 2)
        return "differential";
    if (availability->hasVoltages)
        return "distance";
    return "overcurrent";
}

std::optional<std::string> dimmedTabReason(std::string_view tab,
                                           const TabAvailability& availability) {
    // A tab has at most one reason; overcurrent and the non-protection tabs are never dimmed.
    if ((tab == "directional" || tab == "distance") && !availability.hasVoltages) {
        return "Needs voltage channels";
    }
    if (tab == "differential" && availability.currentSets < 2) {
        return "Needs two sets of phase currents";
    }
    return std::nullopt;
}

// --- window title, sample rate ------------------------------------------------

std::string viewerWindowTitle(const comtrade::Recording* recording, std::string_view fileName) {
    // Without a recording the title is the bare product name.
    if (!recording)
        return "Velmor";
    std::string name = fileNameBase(fileName);
    // The station name, and then "Recording", stand in when the file name reduces to an empty
    // base.
    if (name.empty())
        name = recording->metadata.stationName;
    if (name.empty())
        name = "Recording";
    return name + " - Velmor";
}

std::optional<double> parseSampleRateEdit(std::string_view text) {
    const auto value = parseNumberText(text);
    // !(v > 0) rejects zero, negatives and NaN alike; text that parseNumberText cannot read also
    // gives nothing.
    if (!value || !(*value > 0))
        return std::nullopt;
    return value;
}

comtrade::RecordingMetadata withSampleRate(comtrade::RecordingMetadata metadata, double rate,
                                           size_t sampleCount) {
    // With no segments, a new one covering sampleCount samples is added. Otherwise only the first
    // segment's rate changes, the others keep theirs, and sampleCount is unused.
    if (metadata.sampleRates.empty()) {
        metadata.sampleRates.push_back({rate, static_cast<long long>(sampleCount)});
    } else {
        metadata.sampleRates.front().rate = rate;
    }
    metadata.effectiveSampleRate = rate;
    return metadata;
}

// --- sidebar width and waveform strip ---------------------------------------------

int readoutSidebarWidth(const comtrade::Recording* recording,
                        const std::vector<comtrade::ComputedSignal>& computedSignals,
                        bool dualCursorMode) {
    // Without a recording the width is a fixed 360, and computed signals are ignored.
    if (!recording)
        return 360;
    size_t longest = 0;
    for (const auto& ch : recording->analogChannels) {
        // Each entry counts name and unit code points plus 3. Example: "IA" with "kA" gives 2 + 2
        // + 3 = 7.
        longest = std::max(longest, codePointCount(ch.name) + codePointCount(ch.unit) + 3);
    }
    for (const auto& s : computedSignals) {
        longest = std::max(longest, codePointCount(s.name) + codePointCount(s.unit) + 3);
    }
    // Continuing that example, 7·7 + 12 = 61 beats the 60 floor, giving ⌈93 + 258 + 61⌉ = 412 with
    // one cursor or 482 in A/B mode. Any L of 6 or less stays at the floor of 60.
    const double names = std::max(60.0, 7.0 * static_cast<double>(longest) + 12);
    return static_cast<int>(std::ceil(93 + (dualCursorMode ? 328 : 258) + names));
}

double stripShowHeight(std::optional<double> lastHeight, double tabAreaHeight) {
    // With H = 1000, no last height gives 300, a last height of 700 shows at 600, and a last
    // height of 100 shows at 150.
    const double h = lastHeight.value_or(0.3 * tabAreaHeight);
    return std::clamp(h, 0.15 * tabAreaHeight, 0.6 * tabAreaHeight);
}

double stripDragHeight(double height, double tabAreaHeight) {
    // max(0, …) keeps the upper bound from falling below the lower one when H is negative, which
    // std::clamp requires.
    return std::clamp(height, 0.0, std::max(0.0, 0.6 * tabAreaHeight));
}

StripRelease stripReleaseHeight(double height, double heightBeforeDrag, double tabAreaHeight) {
    StripRelease r;
    const double min = 0.15 * tabAreaHeight;
    // With H = 1000, a release at 50 collapses to 0 and remembers the pre-drag height only if it
    // was at least 150. A strip dragged down from 100 therefore keeps the older remembered height.
    // A release at 100 snaps to 150, and one at 400 stays 400.
    if (height < 0.075 * tabAreaHeight) {
        r.height = 0;
        if (heightBeforeDrag >= min)
            r.rememberedHeight = heightBeforeDrag;
    } else if (height < min) {
        r.height = min;
        r.rememberedHeight = min;
    } else {
        r.height = height;
        r.rememberedHeight = height;
    }
    return r;
}

// --- grouping ---------------------------------------------------------------------

size_t groupedAnnotationCount(const std::vector<Annotation>& annotations) {
    // An annotation with no createdInGroup value counts as not grouped.
    return static_cast<size_t>(
        std::count_if(annotations.begin(), annotations.end(),
                      [](const auto& a) { return a.createdInGroup.value_or(false); }));
}

std::vector<Annotation> withoutGroupedAnnotations(const std::vector<Annotation>& annotations) {
    std::vector<Annotation> out;
    for (const auto& a : annotations) {
        // Same rule as the count: only annotations with createdInGroup true are dropped, and the
        // rest keep their order.
        if (!a.createdInGroup.value_or(false))
            out.push_back(a);
    }
    return out;
}

std::string removeGroupedAnnotationsText(size_t count) {
    // The singular is used only for exactly 1; a count of 0 reads "0 annotations".
    return std::to_string(count) + (count == 1 ? " annotation" : " annotations") +
           " created in the grouped view will be removed when you switch back to separated "
           "channels.";
}

}  // namespace velmor::viewer
