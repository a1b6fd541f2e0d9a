/*
 * Checks records built by the annotation tools, their list and banner texts, nudging, and JSON
 * export and import. Every case uses one synthetic `Wave` channel. The `context` and `click`
 * helpers build the arguments for `createAnnotation` and `createTwoClickAnnotation`. Their results
 * then go to the text, nudge and export functions. Import is tested by feeding
 * `annotationExportText` output back into `importAnnotations` with a predicate that decides which
 * channel indices exist.
 */
#include "core/viewer/annotation_tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/viewer/annotations.h"

using namespace velmor::viewer;

namespace {

// 50 Hz sine of peak 100 sampled at 1 kHz for 100 ms, with one spike of 150 at 63 ms.
struct Wave {
    // Times are in ms, one per sample, for 101 samples from 0 to 100.
    std::vector<double> t, v;
    Wave() {
        for (int i = 0; i <= 100; ++i) {
            t.push_back(i);
            // At 1 kHz a 50 Hz cycle is 20 samples, so the crest of 100 falls at 5, 25, 45 ms and
            // so on.
            v.push_back(100 * std::sin(2 * std::numbers::pi * 50 * i / 1000.0));
        }
        // The spike is the largest value in the wave, so a search that covers 63 ms finds it.
        v[63] = 150;
    }
    // The index defaults to 2, which is the channelIndex the event-marker check expects.
    ClickedChannel channel(int index = 2) const { return {index, "IA", "A", "#ff0000", v, t}; }
};

// The tests below rely on start and end bounding the span the peak tools search. context(0, 40)
// leaves out the 63 ms spike, and context(500, 600) lies past the 100 ms wave.
AnnotationContext context(double start = 0, double end = 100) {
    return {50, start, end, false, 1234, "id-1"};
}

ToolClick click(const Wave& w, double timeMs, int index = 2) {
    return {timeMs, 0.4, w.channel(index)};
}

}  // namespace

TEST(AnnotationTools, OneClickRecords) {
    const Wave w;
    const auto rms = createAnnotation("rms-stamp", click(w, 30.4), context());
    ASSERT_TRUE(rms);
    EXPECT_EQ(rms->label, "IA RMS");
    EXPECT_EQ(rms->color, "#ff0000");
    // A sine of peak 100 has an RMS of 70.71.
    EXPECT_NEAR(rms->fields["rmsValue"].get<double>(), 100 / std::sqrt(2.0), 2.5); // one-cycle window of whole samples
    // A click at 30.4 ms snaps to sample 30.
    EXPECT_DOUBLE_EQ(rms->fields["sampleValue"].get<double>(), w.v[30]);
    EXPECT_EQ(rms->fields["cardOffsetY"], -30);

    const auto amp = createAnnotation("amplitude-stamp", click(w, 12.6), context());
    // 12.6 ms rounds to the nearest sample, 13 ms.
    EXPECT_EQ(amp->fields["timeMs"], 13.0);
    EXPECT_EQ(amp->label, "IA Amp");

    // The click at 50 ms lies outside the 0–40 window, yet the search uses the window. The crest
    // ties at 5 and 25 ms.
    const auto peaks = createAnnotation("peak-markers", click(w, 50), context(0, 40));
    EXPECT_EQ(peaks->fields["peakPosValue"],
              100 * std::sin(2 * std::numbers::pi * 0.25));  // 5 ms, first wins
    EXPECT_EQ(peaks->fields["peakPosTimeMs"], 5.0);
    EXPECT_EQ(peaks->fields["cardNegOffsetY"], 30);

    // The click at 10 ms is ignored for placement. The stamp lands on the 63 ms spike and is
    // stored as an ordinary rms-stamp with a "Peak RMS" label.
    const auto atPeak = createAnnotation("rms-peak", click(w, 10), context());
    ASSERT_TRUE(atPeak);
    EXPECT_EQ(atPeak->type, "rms-stamp");
    EXPECT_EQ(atPeak->label, "IA Peak RMS");
    EXPECT_EQ(atPeak->fields["timeMs"], 63.0);

    const auto note = createAnnotation("text-note", click(w, 20), context(), "Breaker slow");
    EXPECT_EQ(note->fields["text"], "Breaker slow");
    // A note takes its own colour instead of the channel's red.
    EXPECT_EQ(note->color, "#8b5cf6");
    // The channel-scoped tool is stored as an event-marker that carries channelIndex. The plain
    // tool leaves channelIndex out.
    const auto scoped = createAnnotation("channel-event-marker", click(w, 20), context(), "Trip");
    EXPECT_EQ(scoped->type, "event-marker");
    EXPECT_EQ(scoped->fields["channelIndex"], 2);
    EXPECT_FALSE(createAnnotation("event-marker", click(w, 20), context(), "Trip")
                     ->fields.contains("channelIndex"));
}

TEST(AnnotationTools, NothingToMarkBuildsNothing) {
    const Wave w;
    // Both peak tools find no samples in 500–600 ms and return nothing.
    EXPECT_FALSE(createAnnotation("rms-peak", click(w, 10), context(500, 600)));
    EXPECT_FALSE(createAnnotation("peak-markers", click(w, 10), context(500, 600)));
    ClickedChannel empty{0, "X", "", "", {}, {}};
    // A channel with no samples has nothing to stamp.
    EXPECT_FALSE(createAnnotation("rms-stamp", {0, 0.5, empty}, context()));
}

TEST(AnnotationTools, TwoClickRecordsAndBanner) {
    const Wave w;
    const auto delta =
        createTwoClickAnnotation("delta-measurement", click(w, 30), click(w, 10), context());
    EXPECT_EQ(delta->fields["startMs"], 10.0);
    EXPECT_EQ(delta->fields["endMs"], 30.0);
    EXPECT_EQ(annotationValueLine(*delta), "Δt = 20.000 ms");
    const auto cross =
        createTwoClickAnnotation("cross-channel-delta", click(w, 5, 1), click(w, 15, 3), context());
    EXPECT_EQ(cross->fields["startChannelIndex"], 1);
    EXPECT_EQ(cross->fields["endChannelIndex"], 3);
    EXPECT_DOUBLE_EQ(cross->fields["endSampleValue"].get<double>(), w.v[15]);
    // The boolean selects the text shown after the first of two clicks.
    EXPECT_EQ(toolBannerText("delta-measurement", true), "Click to set end point… — Esc to cancel");
    EXPECT_EQ(toolBannerText("rms-stamp", false),
              "Click on a channel to stamp RMS value — Esc to cancel");
}

TEST(AnnotationTools, ListTextsAndNudge) {
    const Wave w;
    auto rms = *createAnnotation("rms-stamp", click(w, 30), context());
    EXPECT_EQ(annotationShortName(rms), "RMS");
    EXPECT_EQ(annotationTimeLine(rms), "30.00 ms");
    EXPECT_EQ(stampValueText(1234.56), "1234.6");
    // 1234.56 gets one decimal and 0.12345 gets three.
    EXPECT_EQ(stampValueText(12.345), "12.35");  // two decimals from 1
    EXPECT_EQ(stampValueText(0.12345), "0.123");

    const auto moved = nudgeAnnotation(rms, 10, w.channel(), 50);
    // A 10 ms nudge moves 30 to 40 and reads the sample value again there.
    EXPECT_EQ(moved.fields["timeMs"], 40.0);
    EXPECT_DOUBLE_EQ(moved.fields["sampleValue"].get<double>(), w.v[40]);
    const auto clamped = nudgeAnnotation(rms, -1000, w.channel(), 50);
    // A nudge before the start clamps to the first sample at 0 ms.
    EXPECT_EQ(clamped.fields["timeMs"], 0.0);
    const auto delta =
        createTwoClickAnnotation("delta-measurement", click(w, 30), click(w, 10), context());
    // Nudging a delta shifts its start from 10 to 9 ms.
    EXPECT_EQ(nudgeAnnotation(*delta, -1, w.channel(), 50).fields["startMs"], 9.0);
}

TEST(AnnotationTools, ExportImportRoundTripAndRefusals) {
    const Wave w;
    // The rms stamp is on channel 2 and the note on channel 7. A global-fault marker is added
    // below.
    std::vector<Annotation> list{
        *createAnnotation("rms-stamp", click(w, 30), context()),
        *createAnnotation("text-note", click(w, 20, 7), context(), "far channel")};
    EventMarkerFields global;
    global.id = "g";
    global.label = "Fault inception";
    global.color = "#ef4444";
    global.source = "global-fault";
    list.push_back(makeEventMarker(global));
    const auto text = annotationExportText(list);
    EXPECT_NE(text.find("\n  \"annotations\""), std::string::npos);  // two-space indentation
    EXPECT_EQ(annotationExportFileName(""), "recording-annotations.json");

    // Only indices below 4 exist, so channel 2 is kept and channel 7 is skipped. The global-fault
    // marker is counted apart from both, leaving one record added.
    const auto result = importAnnotations(text, [](int c) { return c < 4; });
    ASSERT_TRUE(result.import);
    ASSERT_EQ(result.import->added.size(), 1u);
    EXPECT_EQ(result.import->added[0], list[0]);
    EXPECT_EQ(result.import->skippedChannels, 1);
    EXPECT_EQ(result.import->skippedGlobalFault, 1);
    EXPECT_EQ(annotationImportMessage(*result.import),
              "Imported 1 annotation. 1 skipped: their channel is not in this recording.");

    for (const char* bad :
         {"not json", R"({"version":2,"annotations":[]})", R"({"version":1})", "[]"}) {
        const auto refused = importAnnotations(bad, [](int) { return true; });
        EXPECT_FALSE(refused.import) << bad;
        EXPECT_FALSE(refused.error.empty());
    }
}
