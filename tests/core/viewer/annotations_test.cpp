/*
 * Checks the `.inf` annotation block. `annotationFromJson` parses one record, and
 * `serializeAnnotationsAsINF` writes records as a marker line followed by one JSON line.
 * `extractAnnotationsFromINF` finds that block inside other INF text and reads it back. The second
 * test shows two outcomes: a fault in the block as a whole gives no list, while bad single entries
 * are dropped and the good ones kept.
 */
#include "core/viewer/annotations.h"

#include <gtest/gtest.h>

namespace velmor::viewer {
namespace {

// Keys beyond the common ones are type-specific, and `fields` holds them; rmsValue is read back
// from there.
const char* STAMP = R"({"id":"s1","type":"rms-stamp","label":"IA RMS","color":"#3b82f6",
    "createdAt":1700000000000,"createdInGroup":true,"timeMs":12.5,"channelIndex":3,"yFrac":0.25,
    "rmsValue":101.2,"unit":"A","sampleValue":140,"cardOffsetX":20,"cardOffsetY":-30})";

TEST(InfAnnotationBlock, RoundTripKeepsEveryField) {
    auto stamp = annotationFromJson(nlohmann::json::parse(STAMP));
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->createdInGroup, true);
    EXPECT_EQ(stamp->fields["rmsValue"], 101.2);
    const Annotation marker = makeEventMarker({.id = "m",
                                               .createdAt = 5,
                                               .label = "Fault Inception",
                                               .color = "#ef4444",
                                               .timeMs = 40,
                                               .text = "Global fault inception",
                                               .channelIndex = std::nullopt,
                                               .source = "global-fault",
                                               .cardOffsetX = 0,
                                               .cardOffsetY = 4});

    const std::string block = serializeAnnotationsAsINF({*stamp, marker});
    // The newline comes straight after the marker text, and there is no other.
    EXPECT_EQ(block.find('\n'), std::string("VELMOR_ANNOTATIONS_V1").size());
    EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 1);  // one JSON line
    // Offset 22 is the 21-character marker plus its newline.
    EXPECT_EQ(block.substr(22).rfind(R"({"version":1,"annotations":[{"id":"s1")", 0), 0u);

    // CRLF line ends, leading spaces and other sections around the block must not stop it being
    // found.
    const std::string inf = "[Public Record]\r\nfoo=bar\r\n  " + block + "\r\n[Other]\r\n";
    const auto list = extractAnnotationsFromINF(inf);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0], *stamp);
    EXPECT_EQ((*list)[1], marker);
    EXPECT_TRUE(isGlobalFaultMarker((*list)[1]));
    EXPECT_EQ(annotationTimeMs((*list)[1]), 40);
}

TEST(InfAnnotationBlock, MalformedBlocksGiveNothingAndBadEntriesAreDropped) {
    const std::string marker = "VELMOR_ANNOTATIONS_V1\n";
    EXPECT_FALSE(extractAnnotationsFromINF("[Public Record]\nnothing here"));
    EXPECT_FALSE(extractAnnotationsFromINF("VELMOR_ANNOTATIONS_V1"));
    EXPECT_FALSE(extractAnnotationsFromINF(marker + "not json"));
    EXPECT_FALSE(extractAnnotationsFromINF(marker + R"({"version":2,"annotations":[]})"));
    // An object where a list of annotations belongs rejects the whole block.
    EXPECT_FALSE(extractAnnotationsFromINF(marker + R"({"version":1,"annotations":{}})"));

    // Each of the three extra entries is dropped: one has type rms-peak, one has a string
    // createdAt, and one has a numeric id.
    const std::string entries =
        std::string(R"({"version":1,"annotations":[)") + STAMP +
        R"(,{"id":"p","type":"rms-peak","label":"x","color":"#000","createdAt":1},
        {"id":"q","type":"text-note","label":"x","color":"#000","createdAt":"yesterday"},
        {"id":7,"type":"text-note","label":"x","color":"#000","createdAt":1}]})";
    // Newlines are stripped so the entries form a single JSON line after the marker, the layout
    // the serializer writes.
    std::string oneLine;
    for (char c : entries) {
        if (c != '\n')
            oneLine += c;
    }
    const auto list = extractAnnotationsFromINF(marker + oneLine);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].id, "s1");
}

}  // namespace
}  // namespace velmor::viewer
