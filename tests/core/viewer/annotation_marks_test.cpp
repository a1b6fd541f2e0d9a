/*
 * Checks how annotation records become cards, how card offsets and dragged stamps change a record,
 * and how a damaged `.inf` block is reported. Every case builds its record with the local `record`
 * helper, so only type, label and fields vary. Cards from `annotationCards` are checked for their
 * lines and first title, and one card is passed back into `withCardOffset` to see which fields it
 * writes. `moveAnnotationTo` is driven with a five-sample channel. `infAnnotationProblem` gets raw
 * text, and only a fragment of its message is matched.
 */
#include "core/viewer/annotation_marks.h"

#include <gtest/gtest.h>

#include "core/viewer/annotations.h"

using namespace velmor::viewer;

namespace {

// Id, colour and createdAt are fixed, so records of the same type and fields compare equal. The
// fields parameter is taken by value and moved into the record.
Annotation record(const std::string& type, const std::string& label, nlohmann::json fields) {
    Annotation a;
    a.id = "a1";
    a.type = type;
    a.label = label;
    a.color = "#3b82f6";
    a.createdAt = 1;
    a.fields = std::move(fields);
    return a;
}

}  // namespace

// Each type's card texts, with the value format (one decimal from 1000, two
// from 1, else three) and the "(rms pk)" of peak stamps.
TEST(AnnotationMarks, CardTexts) {
    struct Case {
        Annotation annotation;
        // Each inner vector holds one card's lines. Only peak-markers expects two cards (positive,
        // then negative); every other type expects one.
        std::vector<std::vector<std::string>> lines;  // per card
    };
    // Worked formats: 1234.56 is at least 1000 and shows as "1234.6"; -2.5 shows as "-2.50"; 0.5
    // shows as "0.500". Vpp 250 is 150 − (−100). Δt 20.250 is 30.25 − 10, while the endpoints keep
    // one decimal (30.25 gives "30.3"). The cross-channel Δt 3.500 is 4.5 − 1. An event marker
    // with empty text still gives one card, but that card has no lines.
    const std::vector<Case> cases{
        {record("rms-stamp", "IA RMS",
                {{"timeMs", 30.456}, {"rmsValue", 1234.56}, {"unit", "A"}, {"sampleValue", 5}}),
         {{"1234.6 A (rms)", "t = 30.46 ms"}}},
        {record("rms-stamp", "IA Peak RMS", {{"timeMs", 12}, {"rmsValue", 0.5}, {"unit", "kV"}}),
         {{"0.500 kV (rms pk)", "t = 12.00 ms"}}},
        {record("amplitude-stamp", "VA Amp",
                {{"timeMs", 1.5}, {"sampleValue", -2.5}, {"unit", "V"}}),
         {{"-2.50 V", "t = 1.50 ms"}}},
        {record("peak-markers", "IA Peaks",
                {{"peakPosTimeMs", 5},
                 {"peakPosValue", 150},
                 {"peakNegTimeMs", 15},
                 {"peakNegValue", -100},
                 {"unit", "A"}}),
         {{"+Peak: 150.00 A", "t = 5.00 ms", "Vpp = 250.00 A"},
          {"-Peak: -100.00 A", "t = 15.00 ms"}}},
        {record("delta-measurement", "Delta", {{"startMs", 10}, {"endMs", 30.25}}),
         {{"10.0 ms → 30.3 ms", "Δt = 20.250 ms"}}},
        {record("cross-channel-delta", "X-Ch Delta",
                {{"startTimeMs", 1},
                 {"startChannelName", "IA"},
                 {"startSampleValue", 2},
                 {"startUnit", "A"},
                 {"endTimeMs", 4.5},
                 {"endChannelName", "VA"},
                 {"endSampleValue", 6000},
                 {"endUnit", "V"}}),
         {{"IA: 2.00 A", "VA: 6000.0 V", "Δt = 3.500 ms"}}},
        {record("text-note", "Note", {{"timeMs", 3}, {"text", "Breaker slow"}}),
         {{"Breaker slow"}}},
        {record("event-marker", "Event", {{"timeMs", 3}, {"text", ""}}), {{}}},
    };
    for (const auto& c : cases) {
        // Type and label name the failing case in the gtest output.
        SCOPED_TRACE(c.annotation.type + " " + c.annotation.label);
        const auto cards = annotationCards(c.annotation);
        // ASSERT, not EXPECT, so the loop below never indexes past the shorter of the two vectors.
        ASSERT_EQ(cards.size(), c.lines.size());
        for (size_t i = 0; i < cards.size(); ++i)
            EXPECT_EQ(cards[i].lines, c.lines[i]);
        // Only the first card's title is compared with the label.
        EXPECT_EQ(cards[0].title, c.annotation.label);
    }
}

// Cards move through their own offset fields; measurement cards have none.
TEST(AnnotationMarks, CardOffsets) {
    // The two cards get different Y offsets, so the test can tell which card's fields
    // `withCardOffset` writes.
    const auto peaks = record("peak-markers", "P",
                              {{"cardPosOffsetX", 20},
                               {"cardPosOffsetY", -30},
                               {"cardNegOffsetX", 20},
                               {"cardNegOffsetY", 30}});
    const auto cards = annotationCards(peaks);
    // cards[1] is the negative-peak card, and it reads its Y offset from cardNegOffsetY.
    EXPECT_EQ(cards[1].offsetY, 30);
    const auto moved = withCardOffset(peaks, cards[1], -5, 44);
    EXPECT_EQ(moved.fields["cardNegOffsetX"], -5);
    EXPECT_EQ(moved.fields["cardNegOffsetY"], 44);
    // Moving the negative card leaves the positive card's fields as they were.
    EXPECT_EQ(moved.fields["cardPosOffsetY"], -30);
    const auto delta = record("delta-measurement", "D", {{"startMs", 1}, {"endMs", 2}});
    // A delta-measurement card has no offset fields, so the record comes back unchanged.
    EXPECT_EQ(withCardOffset(delta, annotationCards(delta)[0], 9, 9), delta);
}

// A dragged stamp snaps to the nearest sample inside the recording and
// takes its values; notes take the time as it is.
TEST(AnnotationMarks, MoveToSnapsStamps) {
    // Samples alternate in sign, so the copied sampleValue shows which index the time snapped to.
    const std::vector<double> t{0, 1, 2, 3, 4}, v{0, 10, -10, 10, -10};
    const ClickedChannel channel{0, "IA", "A", "#f00", v, t};
    const auto amp = record("amplitude-stamp", "IA Amp", {{"timeMs", 0}, {"sampleValue", 0}});
    // 2.4 ms snaps to the sample at 2 ms, whose value is -10.
    const auto moved = moveAnnotationTo(amp, 2.4, channel, 50);
    EXPECT_EQ(moved.fields["timeMs"], 2.0);
    EXPECT_EQ(moved.fields["sampleValue"], -10.0);
    // A time past the last sample clamps to 4 ms.
    EXPECT_EQ(moveAnnotationTo(amp, 99, channel, 50).fields["timeMs"], 4.0);
    const auto rms =
        moveAnnotationTo(record("rms-stamp", "IA RMS", {{"timeMs", 0}}), 3.2, channel, 50);
    EXPECT_EQ(rms.fields["timeMs"], 3.0);
    // The RMS is recomputed at the snapped time. Only its sign is checked.
    EXPECT_GT(rms.fields["rmsValue"].get<double>(), 0);
    // The note is given an empty channel, and its time of 2.4 ms is kept unsnapped.
    const auto note = moveAnnotationTo(record("text-note", "Note", {{"timeMs", 0}}), 2.4, {}, 50);
    EXPECT_EQ(note.fields["timeMs"], 2.4);
}

// A damaged `.inf` block is named; a whole or absent one gives nothing.
TEST(AnnotationMarks, InfProblems) {
    const std::string marker = "VELMOR_ANNOTATIONS_V1";
    const std::string good =
        R"({"id":"a","type":"text-note","label":"N","color":"#000","createdAt":1})";
    struct Case {
        std::string text;
        // nullopt means no problem is expected; otherwise the message must contain this text.
        std::optional<std::string> expectedPart;
    };
    // Plain text without the marker and a complete block both report nothing. A marker with
    // nothing after it, bad JSON, a wrong version and a missing list each get their own message.
    // In the last case two of the three entries are rejected, and the message counts them.
    const std::vector<Case> cases{
        {"station notes only\n", std::nullopt},
        {marker + "\n{\"version\":1,\"annotations\":[" + good + "]}", std::nullopt},
        {"x\n" + marker, "is missing"},
        {marker + "\n{not json", "is not valid JSON"},
        {marker + "\n{\"version\":2,\"annotations\":[]}", "version 2 is not supported"},
        {marker + "\n{\"version\":1}", "no list of annotations"},
        {marker + "\n{\"version\":1,\"annotations\":[" + good +
             ",{\"type\":\"rms-peak\"},{\"id\":1}]}",
         "2 of the 3 annotations"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto problem = infAnnotationProblem(c.text);
        if (!c.expectedPart) {
            EXPECT_FALSE(problem);
            continue;
        }
        ASSERT_TRUE(problem);
        // The full message is streamed on failure so a wording change is visible.
        EXPECT_NE(problem->find(*c.expectedPart), std::string::npos) << *problem;
    }
}
