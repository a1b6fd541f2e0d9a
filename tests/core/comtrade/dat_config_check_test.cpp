/*
 * Checks that decodeDataFile refuses a configuration whose declared analog or digital count
 * differs from the length of its channel list. It throws a ParseError with an exact message for
 * each of ASCII, BINARY, BINARY32 and FLOAT32. The same four mismatches run against every type,
 * each with simple input bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/comtrade/dat_decoder.h"

namespace velmor::comtrade {
namespace {

// A configuration whose declared channel counts disagree with its channel
// lists is refused before any sample is read, for every data type.
TEST(DataDecoderConfiguration, CountsMustMatchTheChannelLists) {
    struct Case {
        const char* name;
        int analog, digital;
        size_t analogListed, digitalListed;
        std::string message;
    };
    // The messages use the singular "channel" for a count of 1 and report a negative count as
    // declared. In the digital case the analog count matches its list, so only the digital
    // mismatch is left to report.
    const std::vector<Case> cases = {
        {"more analog declared", 3, 0, 1, 0,
         "DAT parse error: The configuration declares 3 analog channels but describes 1."},
        {"fewer analog declared", 1, 0, 2, 0,
         "DAT parse error: The configuration declares 1 analog channel but describes 2."},
        {"negative analog", -1, 0, 0, 0,
         "DAT parse error: The configuration declares -1 analog channels but describes 0."},
        {"more digital declared", 1, 2, 1, 0,
         "DAT parse error: The configuration declares 2 digital channels but describes 0."},
    };
    for (const char* type : {"ASCII", "BINARY", "BINARY32", "FLOAT32"}) {
        for (const auto& c : cases) {
            ComtradeConfig cfg;
            cfg.dataFileType = type;
            cfg.totalAnalogChannels = c.analog;
            cfg.totalDigitalChannels = c.digital;
            cfg.analogChannels.resize(c.analogListed);
            cfg.digitalChannels.resize(c.digitalListed);
            // ASCII gets two seven-field text lines. The binary types get 64 bytes of 0x01, enough
            // for several small records.
            const std::string bytes = std::string(type) == "ASCII"
                                          ? std::string("1,0,5,6,7,1,1\n2,1000,5,6,7,1,1\n")
                                          : std::string(64, '\x01');
            try {
                decodeDataFile(bytes, cfg);
                // ADD_FAILURE rather than FAIL, so the remaining cases and types still run after
                // one wrongly decodes.
                ADD_FAILURE() << type << ": " << c.name << " was decoded";
            } catch (const ParseError& e) {
                EXPECT_EQ(e.what(), c.message) << type << ": " << c.name;
            }
        }
    }
}

}  // namespace
}  // namespace velmor::comtrade
