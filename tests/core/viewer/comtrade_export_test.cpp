#include <gtest/gtest.h>

#include "core/comtrade/file_set.h"
#include "core/viewer/annotations.h"
#include "core/viewer/comtrade_export.h"
#include "viewer_test_recordings.h"

namespace velmor::viewer {
namespace {

using testing::faultRecording;

// Visible analog indices 0 and 3 are the channels read back as VA and IA below, and the one marker
// is what the information section must carry.
ViewState zoomedState() {
    ViewState state;
    state.visibleAnalog = {0, 3};
    state.visibleDigital = {0};
    state.timeReferenceMs = 10;
    state.xRange = std::pair{90.0, 109.0};  // displayed time: samples 100 … 119 ms
    EventMarkerFields marker;
    marker.id = "m1";
    marker.label = "Fault Inception";
    marker.color = "#ef4444";
    marker.timeMs = 100;
    state.annotations.push_back(makeEventMarker(marker));
    return state;
}

// The default choice writes the visible channels over the zoomed window, in
// stored values, with the annotations in the information section.
TEST(ComtradeExport, VisibleChannelsOfTheZoomedViewAsACombinedFile) {
    const auto recording = faultRecording();
    const auto file = exportComtrade(recording, zoomedState(), {});
    EXPECT_EQ(file.name, "Station_Relay.cff");
    EXPECT_EQ(file.filterName, "COMTRADE file");

    comtrade::RecordingFileSet set;
    set.cff = comtrade::NamedBytes{file.name, file.bytes};
    const auto back = comtrade::parseRecordingFiles(set);
    ASSERT_EQ(back.analogChannels.size(), 2u);
    EXPECT_EQ(back.analogChannels[0].name, "VA");
    EXPECT_EQ(back.analogChannels[1].name, "IA");
    ASSERT_EQ(back.digitalChannels.size(), 1u);
    // Twenty samples, 100 to 119 ms, and the first timestamp reads 0, so the exported window
    // starts its time axis at its own first sample.
    ASSERT_EQ(back.samples.timestamps.size(), 20u);
    EXPECT_EQ(back.samples.timestamps.front(), 0);
    // The second exported channel is source channel 3, and its first value is source sample 100;
    // the tolerance allows for rounding in the written file.
    EXPECT_NEAR(back.samples.analog[1][0], recording.samples.analog[3][100], 1e-6);
    ASSERT_TRUE(back.metadata.infoText);
    const auto annotations = extractAnnotationsFromINF(*back.metadata.infoText);
    ASSERT_TRUE(annotations);
    EXPECT_EQ(annotations->size(), 1u);
}

// "All channels", "Full recording", "CFG + DAT": a ZIP of the three files
// whose entries hold the written texts unchanged.
TEST(ComtradeExport, AllChannelsOfTheWholeRecordingAsAZip) {
    const auto recording = faultRecording();
    ComtradeExportChoice choice;
    choice.visibleOnly = false;
    choice.currentView = false;
    choice.combined = false;
    const auto file = exportComtrade(recording, zoomedState(), choice);
    EXPECT_EQ(file.name, "Station_Relay.zip");
    EXPECT_EQ(file.filterName, "ZIP archive");
    // A ZIP file starts with the local file header signature.
    ASSERT_EQ(file.bytes.substr(0, 4), std::string("PK\x03\x04", 4));
    for (const char* name : {"Station_Relay.cfg", "Station_Relay.dat", "Station_Relay.inf"})
        EXPECT_NE(file.bytes.find(name), std::string::npos) << name;
    // The end record counts three entries.
    const auto end = file.bytes.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos);
    // In the end-of-central-directory record the total entry count sits 10 bytes after the
    // signature; reading its low byte suffices while there are fewer than 256 entries.
    EXPECT_EQ(static_cast<unsigned char>(file.bytes[end + 10]), 3);

    choice.includeAnnotations = false;
    const auto plain = exportComtrade(recording, zoomedState(), choice);
    // With annotations off, the archive holds no information file.
    EXPECT_EQ(plain.bytes.find("Station_Relay.inf"), std::string::npos);
    // The whole recording: every analog channel, every sample.
    choice.combined = true;
    comtrade::RecordingFileSet set;
    set.cff =
        comtrade::NamedBytes{"all.cff", exportComtrade(recording, zoomedState(), choice).bytes};
    const auto back = comtrade::parseRecordingFiles(set);
    // With visibleOnly and currentView off, all six analog channels and every sample are written,
    // although the state is still zoomed.
    EXPECT_EQ(back.analogChannels.size(), 6u);
    EXPECT_EQ(back.samples.timestamps.size(), recording.samples.timestamps.size());
}

}  // namespace
}  // namespace velmor::viewer
