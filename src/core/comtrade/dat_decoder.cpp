/*
 * Turns the bytes of a COMTRADE data file into per-channel sample arrays for a parsed
 * configuration. decodeDataFile checks the declared channel counts against the channel lists, then
 * dispatches on dataFileType to decodeAscii or to decodeBinary (16-bit, 32-bit integer or 32-bit
 * float). Each decoder settles the sample count, checks it against MAX_SAMPLES and a memory
 * budget, and allocates every array with allocateSamples. It then fills the arrays through
 * forEachPart, split across threads for large inputs. Analog values are scaled by each channel's
 * multiplier and offset, with missing or unusable values stored as NaN. Afterwards
 * synthesizeTimestamps rebuilds a constant time axis, and validateDecodedData checks shapes and
 * warns through the sink.
 */
#include "core/comtrade/dat_decoder.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/comtrade/large_buffer.h"
#include "core/comtrade/parallel_parts.h"
#include "core/comtrade/text.h"

namespace velmor::comtrade {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Scaled values with a magnitude above this become NaN rather than a number.
constexpr double VALUE_GUARD = 1e10;

// For example raw 100 with multiplier 0.5 and offset 2 gives 52; raw 3e10 with multiplier 1 gives
// NaN.
double scaleRawValue(double raw, double multiplier, double offset) {
    const double v = raw * multiplier + offset;
    return std::fabs(v) > VALUE_GUARD ? NaN : v;
}

// Rounds up to whole MiB: 1 byte gives "1", 1048576 gives "1" and 1048577 gives "2".
std::string formatMegabytes(uint64_t bytes) {
    return std::to_string((bytes + (1 << 20) - 1) >> 20);
}

// A zero limit means the default: the larger of 512 MiB and 16 times the input size. Each sample
// costs 8 bytes of time, 8 per analog channel and 1 per digital channel; with 3 analog and 8
// digital channels that is 40 bytes, so 1,000,000 samples need 40,000,000 bytes.
void checkOutputBudget(const std::string& prefix, long long n, const ComtradeConfig& cfg,
                       const DecodeLimits& requested, size_t inputBytes) {
    DecodeLimits limits = requested;
    if (limits.maxOutputBytes == 0)
        limits.maxOutputBytes = std::max<uint64_t>(512ULL << 20, 16ULL * inputBytes);
    const uint64_t perSample = 8 + 8 * static_cast<uint64_t>(cfg.totalAnalogChannels) +
                               static_cast<uint64_t>(cfg.totalDigitalChannels);
    const uint64_t bytes = static_cast<uint64_t>(n) * perSample;
    if (bytes > limits.maxOutputBytes)
        throw ParseError(prefix + "Decoded samples would need " + formatMegabytes(bytes) +
                         " MB of memory (limit " + formatMegabytes(limits.maxOutputBytes) +
                         " MB).");
}

// Large recordings are sized and decoded on several threads: the first touch
// of fresh pages alone costs more than decoding into them.
constexpr size_t PARALLEL_MIN_SAMPLES = 1 << 16;

RecordingSamples allocateSamples(long long n, const ComtradeConfig& cfg) {
    RecordingSamples s;
    const auto count = static_cast<size_t>(n);
    const auto A = static_cast<size_t>(cfg.totalAnalogChannels);
    const auto D = static_cast<size_t>(cfg.totalDigitalChannels);
    s.analog.resize(A);
    s.digital.resize(D);
    // Item 0 is the time axis, then the analog and the digital arrays.
    const size_t items = 1 + A + D;
    // With a part size of 1, large recordings can size each array in its own part; smaller ones
    // pass the whole item count and stay in one part.
    forEachPart(items, count >= PARALLEL_MIN_SAMPLES ? 1 : items, [&](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) {
            if (i == 0) sizeOnce(s.timestamps, count);
            else if (i <= A) sizeOnce(s.analog[i - 1], count);
            else sizeOnce(s.digital[i - 1 - A], count);
        }
    });
    return s;
}

// ---------------------------------------------------------------- ASCII

bool isSpace(char c) { return isAsciiSpace(c); }

// Narrows [b, e) in place; an all-blank range ends empty.
void trimRange(const char*& b, const char*& e) {
    while (b < e && isSpace(*b)) ++b;
    while (e > b && isSpace(e[-1])) --e;
}

// Walks the lines of a data file; carriage-return/line-feed pairs and lone
// carriage returns end lines like line feeds.
class LineCursor {
public:
    // `loneCarriageReturns`: the text has a carriage return that is not
    // followed by a line feed, so lines must be found byte by byte.
    LineCursor(const char* begin, const char* end, bool loneCarriageReturns)
        : m_p(begin), m_end(end), m_loneCr(loneCarriageReturns) {}

    // The memchr path runs when every carriage return is followed by a line feed, and it drops
    // that carriage return from the line. A last line with no terminator is still returned, and a
    // final terminator produces no extra empty line; for example "a\r\nb\n" yields "a" and "b".
    bool next(const char*& lineBegin, const char*& lineEnd) {
        if (m_p >= m_end) return false;
        lineBegin = m_p;
        const char* q;
        if (!m_loneCr) {
            q = static_cast<const char*>(std::memchr(m_p, '\n', static_cast<size_t>(m_end - m_p)));
            if (!q) q = m_end;
            lineEnd = (q > m_p && q[-1] == '\r') ? q - 1 : q;
            m_p = q < m_end ? q + 1 : m_end;
            return true;
        } else {
            q = m_p;
            while (q < m_end && *q != '\n' && *q != '\r') ++q;
        }
        lineEnd = q;
        if (q < m_end) {
            // A carriage-return/line-feed pair is consumed as one terminator, a lone carriage
            // return or line feed as one byte.
            m_p = (*q == '\r' && q + 1 < m_end && q[1] == '\n') ? q + 2 : q + 1;
        } else {
            m_p = m_end;
        }
        return true;
    }

    // Where the next line starts: a cursor made here walks on identically.
    const char* position() const { return m_p; }

    // The next line that holds anything but white space, trimmed.
    bool nextNonBlank(const char*& b, const char*& e) {
        while (next(b, e)) {
            trimRange(b, e);
            if (b < e) return true;
        }
        return false;
    }

private:
    const char* m_p;
    const char* m_end;
    bool m_loneCr;
};

// Skips each carriage-return/line-feed pair whole. A carriage return at the very end of the text
// counts as lone; for example "a\r\nb\rc" is true at the second carriage return.
bool hasLoneCarriageReturn(const char* p, const char* end) {
    while ((p = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p))))) {
        if (p + 1 >= end || p[1] != '\n') return true;
        p += 2;
    }
    return false;
}

enum class Separator { Comma, Tabs, Spaces };

// Splits one trimmed line into trimmed fields by the file's separator.
class FieldCursor {
public:
    FieldCursor(const char* b, const char* e, Separator sep) : m_p(b), m_end(e), m_sep(sep) {}

    // With commas every comma separates, so "1,,2" gives three fields and "1," ends with an empty
    // one. With tabs or spaces a run of separators counts once. m_done is set once no separator
    // follows, which makes the next call return false.
    bool next(const char*& fb, const char*& fe) {
        if (m_done) return false;
        fb = m_p;
        const char* q = nullptr;
        switch (m_sep) {
            case Separator::Comma:
                q = static_cast<const char*>(std::memchr(m_p, ',', static_cast<size_t>(m_end - m_p)));
                fe = q ? q : m_end;
                m_p = q ? q + 1 : m_end;
                break;
            case Separator::Tabs:
                q = static_cast<const char*>(std::memchr(m_p, '\t', static_cast<size_t>(m_end - m_p)));
                fe = q ? q : m_end;
                if (q) {
                    while (q < m_end && *q == '\t') ++q;
                }
                m_p = q ? q : m_end;
                break;
            case Separator::Spaces:
                q = m_p;
                while (q < m_end && !isSpace(*q)) ++q;
                fe = q;
                // Reaching the line's end without a space means this is the last field.
                if (q == m_end) q = nullptr;
                while (q && q < m_end && isSpace(*q)) ++q;
                m_p = q ? q : m_end;
                break;
        }
        m_done = q == nullptr;
        trimRange(fb, fe);
        return true;
    }

private:
    const char* m_p;
    const char* m_end;
    Separator m_sep;
    bool m_done = false;
};

// Decimal reading of a trimmed field (see readDecimal), on the hot path.
inline double parseDecimalField(const char* b, const char* e) {
    // Recorders mostly write raw integers: read short all-digit fields
    // exactly without the general conversion.
    if (e - b > 0 && e - b <= 16) {
        const char* d = b;
        const bool negative = *d == '-';
        if (negative || *d == '+') ++d;
        if (d < e) {
            long long v = 0;
            const char* q = d;
            while (q < e && static_cast<unsigned>(*q - '0') < 10) v = v * 10 + (*q++ - '0');
            if (q == e) return negative ? -static_cast<double>(v) : static_cast<double>(v);
        }
    }
    const char* p = b;
    if (p < e && *p == '+') ++p;
    // from_chars would also take "inf" and "nan", which are not numbers here.
    const char* q = (p < e && *p == '-') ? p + 1 : p;
    // Requiring a digit or '.' after the signs rejects empty fields and words such as "inf" or
    // "nan", which come back as NaN.
    if (q >= e || !((*q >= '0' && *q <= '9') || *q == '.')) return NaN;
    double v;
    const auto res = std::from_chars(p, e, v, std::chars_format::general);
    if (res.ec == std::errc()) return v;
    // A value that from_chars reports as out of range is read again with readDecimalNoSpace
    // instead of being rejected.
    if (res.ec == std::errc::result_out_of_range) return readDecimalNoSpace(b, e);
    return NaN;
}

// Integer reading of a trimmed digital field stored in one byte (low 8 bits),
// 0 when it is not a number.
inline uint8_t parseDigitalField(const char* b, const char* e) {
    // Digits accumulate in a double so that long fields cannot overflow, and the result is reduced
    // modulo 256. For example "300" gives 44, "-1" gives 255, and a non-numeric field gives 0.
    const char* p = b;
    bool negative = false;
    if (p < e && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p >= e || *p < '0' || *p > '9') return 0;
    double v = 0;
    while (p < e && *p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
    if (!negative && v < 256) return static_cast<uint8_t>(v);
    if (negative) v = -v;
    const double m = std::fmod(v, 256.0);
    return static_cast<uint8_t>(static_cast<int>(m < 0 ? m + 256 : m));
}

// An empty field or exactly "99999" marks a missing analog value, which the callers store as NaN.
bool isMissingAsciiValue(const char* b, const char* e) {
    return b == e || (e - b == 5 && std::memcmp(b, "99999", 5) == 0);
}

// Produces the exact message for a line the fast path could not take. The
// line is re-split completely, so the checks run in their defined order.
[[noreturn]] void failAsciiLine(std::string_view fileBytes, const char* b, const char* e,
                                long long lineNumber, Separator sep, int analogCount) {
    // Text in messages is shown as UTF-8 when the whole file is valid UTF-8 and decoded as Latin-1
    // otherwise.
    const std::string prefix = "DAT parse error (ASCII): ";
    const bool utf8 = isValidUtf8(fileBytes);
    auto text = [&](const char* fb, const char* fe) {
        const std::string_view raw(fb, static_cast<size_t>(fe - fb));
        return utf8 ? std::string(raw) : decodeLatin1(raw);
    };
    std::vector<std::pair<const char*, const char*>> fields;
    FieldCursor cursor(b, e, sep);
    for (const char *fb, *fe; cursor.next(fb, fe);) fields.emplace_back(fb, fe);
    // A sample number, a time stamp and one field per analog channel are required; for example 3
    // analog channels need 5 fields.
    const auto required = static_cast<size_t>(2 + analogCount);
    const std::string line = std::to_string(lineNumber);
    if (fields.size() < required) {
        const std::string whole = text(b, e);
        throw ParseError(prefix + "Line " + line + " has " + std::to_string(fields.size()) +
                         " fields, expected at least " + std::to_string(required) + ". Line: \"" +
                         std::string(utf16Prefix(whole, 120)) + "...\"");
    }
    // Field 0, the sample number, is never parsed; field 1 is the time stamp.
    const auto [tb, te] = fields[1];
    if (std::isnan(parseDecimalField(tb, te)))
        throw ParseError(prefix + "Invalid timestamp on line " + line + ": \"" + text(tb, te) + "\"");
    for (int k = 0; k < analogCount; ++k) {
        const auto [fb, fe] = fields[2 + static_cast<size_t>(k)];
        if (!isMissingAsciiValue(fb, fe) && std::isnan(parseDecimalField(fb, fe)))
            throw ParseError(prefix + "Invalid analog value on line " + line + ", channel " +
                             std::to_string(k) + ": \"" + text(fb, fe) + "\"");
    }
    // The fast path rejects exactly what the checks above reject; reaching
    // here would be a decoder fault, reported rather than hidden.
    throw ParseError(prefix + "Invalid timestamp on line " + line + ": \"" + text(tb, te) + "\"");
}

RecordingSamples decodeAscii(std::string_view bytes, const ComtradeConfig& cfg,
                             const DecodeLimits& limits) {
    const std::string prefix = "DAT parse error (ASCII): ";
    std::string_view body = bytes;
    // A UTF-8 byte order mark is skipped before any line is scanned.
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    const char* begin = body.data();
    const char* end = begin + body.size();
    const bool hasCr = hasLoneCarriageReturn(begin, end);

    // Pass 1: count the non-blank lines (stopping once the declared count is
    // reached), find the separator from the first one, and note where every
    // chunk of lines starts so that chunks can be decoded on separate threads.
    constexpr long long CHUNK_LINES = 1 << 15;
    std::vector<const char*> chunkStarts;
    long long lines = 0;
    Separator sep = Separator::Spaces;
    {
        LineCursor cursor(begin, end, hasCr);
        for (const char *b, *e;;) {
            const char* at = cursor.position();
            if (!cursor.nextNonBlank(b, e)) break;
            // The position is taken before the line is read, so a cursor started there meets this
            // line first. Each chunk holds 32768 non-blank lines; for example line index 32768
            // starts chunk 1.
            if (lines % CHUNK_LINES == 0) chunkStarts.push_back(at);
            if (lines == 0) {
                const std::string_view first(b, static_cast<size_t>(e - b));
                // The first line alone picks the separator for the whole file: a comma if it has
                // one, otherwise a tab, otherwise spaces.
                sep = first.find(',') != std::string_view::npos    ? Separator::Comma
                      : first.find('\t') != std::string_view::npos ? Separator::Tabs
                                                                   : Separator::Spaces;
            }
            ++lines;
            // Counting stops at a positive declared total, so extra lines after it are never
            // scanned.
            if (cfg.totalSamples > 0 && lines >= cfg.totalSamples) break;
        }
    }
    if (lines == 0) throw ParseError(prefix + "Data file is empty.");
    long long n = lines;
    if (cfg.totalSamples > 0 && cfg.totalSamples < n) n = cfg.totalSamples;
    if (n > MAX_SAMPLES)
        throw ParseError(prefix + "Sample count (" + std::to_string(n) +
                         ") exceeds maximum allowed (10000000).");
    // The memory budget is checked before anything is allocated.
    checkOutputBudget(prefix, n, cfg, limits, bytes.size());

    RecordingSamples s = allocateSamples(n, cfg);
    const int A = cfg.totalAnalogChannels;
    const int D = cfg.totalDigitalChannels;
    std::vector<double*> analogOut(static_cast<size_t>(A));
    std::vector<double> mult(static_cast<size_t>(A)), off(static_cast<size_t>(A));
    for (int k = 0; k < A; ++k) {
        analogOut[static_cast<size_t>(k)] = s.analog[static_cast<size_t>(k)].data();
        mult[static_cast<size_t>(k)] = cfg.analogChannels[static_cast<size_t>(k)].multiplier;
        off[static_cast<size_t>(k)] = cfg.analogChannels[static_cast<size_t>(k)].offset;
    }
    std::vector<uint8_t*> digitalOut(static_cast<size_t>(D));
    for (int j = 0; j < D; ++j) digitalOut[static_cast<size_t>(j)] = s.digital[static_cast<size_t>(j)].data();
    const double timeMult = cfg.timeMult;
    const double unitsPerMs = cfg.timeStampUnitsPerMs;

    // A time-stamp column left empty on every line is allowed (the rates then
    // give the time); empty on only some lines it is an error of line 1.
    const char* firstLineBegin = nullptr;
    const char* firstLineEnd = nullptr;
    bool emptyTimeColumn = false;
    {
        LineCursor first(begin, end, hasCr);
        first.nextNonBlank(firstLineBegin, firstLineEnd);
        FieldCursor fields(firstLineBegin, firstLineEnd, sep);
        const char *fb, *fe;
        // The column counts as empty only when the first line has a second field and that field is
        // empty.
        emptyTimeColumn = fields.next(fb, fe) && fields.next(fb, fe) && fb == fe;
    }

    // Chunks decode independently; an error of an earlier chunk is the one
    // reported, as a single pass would meet it first.
    const size_t chunks = chunkStarts.size();
    // Each part starts at its first chunk's recorded position. stop caps the last chunk at n; for
    // example with n = 70000 there are three chunks, and the last covers indexes 65536 to 69999.
    forEachPart(chunks, n >= static_cast<long long>(PARALLEL_MIN_SAMPLES) ? 1 : chunks,
                [&](size_t firstChunk, size_t lastChunk) {
        LineCursor cursor(chunkStarts[firstChunk], end, hasCr);
        const long long stop = std::min(n, static_cast<long long>(lastChunk) * CHUNK_LINES);
        for (long long t = static_cast<long long>(firstChunk) * CHUNK_LINES; t < stop; ++t) {
            const char *lb, *le;
            // This cannot run out of lines, because pass 1 counted at least n non-blank lines from
            // these same positions.
            cursor.nextNonBlank(lb, le);
            const long long lineNumber = t + 1;
            FieldCursor fields(lb, le, sep);
            const char *fb, *fe;
            if (!fields.next(fb, fe) || !fields.next(fb, fe))
                failAsciiLine(bytes, lb, le, lineNumber, sep, A);
            if (emptyTimeColumn) {
                if (fb != fe) failAsciiLine(bytes, firstLineBegin, firstLineEnd, 1, sep, A);
                s.timestamps[static_cast<size_t>(t)] = 0;
            } else {
                const double ts = parseDecimalField(fb, fe);
                if (std::isnan(ts)) failAsciiLine(bytes, lb, le, lineNumber, sep, A);
                // Converts the stamp to milliseconds; for example stamp 2000 with timeMult 1 and
                // 1000 units per millisecond gives 2 ms.
                s.timestamps[static_cast<size_t>(t)] = ts * timeMult / unitsPerMs;
            }
            for (int k = 0; k < A; ++k) {
                if (!fields.next(fb, fe)) failAsciiLine(bytes, lb, le, lineNumber, sep, A);
                double v = NaN;
                if (!isMissingAsciiValue(fb, fe)) {
                    const double raw = parseDecimalField(fb, fe);
                    if (std::isnan(raw)) failAsciiLine(bytes, lb, le, lineNumber, sep, A);
                    v = scaleRawValue(raw, mult[static_cast<size_t>(k)], off[static_cast<size_t>(k)]);
                }
                analogOut[static_cast<size_t>(k)][t] = v;
            }
            // Missing trailing digital fields are stored as 0, and fields beyond the declared
            // digital channels are ignored.
            int j = 0;
            for (; j < D && fields.next(fb, fe); ++j)
                digitalOut[static_cast<size_t>(j)][t] = parseDigitalField(fb, fe);
            for (; j < D; ++j) digitalOut[static_cast<size_t>(j)][t] = 0;
        }
    });
    return s;
}

// ---------------------------------------------------------------- binary

template <typename T>
inline T loadLittleEndian(const unsigned char* p) {
    // Copying through memcpy avoids unaligned reads, and on big-endian hosts the bytes are
    // reversed to read the value as little-endian.
    T v;
    std::memcpy(&v, p, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) {
        auto* b = reinterpret_cast<unsigned char*>(&v);
        for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
    }
    return v;
}

enum class BinaryKind { Int16, Int32, Float32 };

template <BinaryKind Kind>
RecordingSamples decodeBinary(std::string_view bytes, const ComtradeConfig& cfg,
                              const DecodeLimits& limits) {
    const std::string prefix =
        Kind == BinaryKind::Float32 ? "DAT parse error (FLOAT32): " : "DAT parse error (BINARY): ";
    constexpr size_t w = Kind == BinaryKind::Int16 ? 2 : 4;
    const auto A = static_cast<size_t>(cfg.totalAnalogChannels);
    const auto D = static_cast<size_t>(cfg.totalDigitalChannels);
    // Digital channels are packed 16 to a 16-bit word; for example 17 channels need 2 words.
    const size_t words = (D + 15) / 16;
    // Each record holds 4 bytes of sample number, 4 bytes of time stamp, the analog values and the
    // digital words. For example 3 analog and 17 digital channels in the 16-bit kind give 8 + 6 +
    // 4 = 18 bytes.
    const size_t R = 8 + A * w + 2 * words;

    if (bytes.empty()) throw ParseError(prefix + "Data file is empty.");
    // A trailing partial record is dropped by the division; for example 40 bytes with 18-byte
    // records give 2 samples.
    long long n = static_cast<long long>(bytes.size() / R);
    if (n == 0)
        throw ParseError(prefix + "File is too small (" + std::to_string(bytes.size()) +
                         " bytes) for even one record (expected " + std::to_string(R) +
                         " bytes per record).");
    if (cfg.totalSamples > 0 && cfg.totalSamples < n) n = cfg.totalSamples;
    if (n > MAX_SAMPLES)
        throw ParseError(prefix + "Sample count (" + std::to_string(n) +
                         ") exceeds maximum allowed (10000000).");
    checkOutputBudget(prefix, n, cfg, limits, bytes.size());

    RecordingSamples s = allocateSamples(n, cfg);
    std::vector<double*> analogOut(A);
    std::vector<double> mult(A), off(A);
    for (size_t k = 0; k < A; ++k) {
        analogOut[k] = s.analog[k].data();
        mult[k] = cfg.analogChannels[k].multiplier;
        off[k] = cfg.analogChannels[k].offset;
    }
    std::vector<uint8_t*> digitalOut(D);
    for (size_t j = 0; j < D; ++j) digitalOut[j] = s.digital[j].data();
    const double timeMult = cfg.timeMult;
    const double unitsPerMs = cfg.timeStampUnitsPerMs;
    const auto* base = reinterpret_cast<const unsigned char*>(bytes.data());
    double* times = s.timestamps.data();
    // Time stamps are unsigned 32-bit counts, so a count passing 2^31 keeps
    // increasing. A file whose first stamp has the top bit set counts in
    // signed numbers (a negative pre-trigger time, or -1 for "no stamp").
    const bool signedStamps = (loadLittleEndian<uint32_t>(base + 4) & 0x80000000U) != 0;

    // Records are independent: parts of the file decode on separate threads.
    forEachPart(static_cast<size_t>(n), PARALLEL_MIN_SAMPLES, [&](size_t from, size_t to) {
        for (size_t t = from; t < to; ++t) {
            const unsigned char* rec = base + t * R;
            // The first record's top bit alone decides how every stamp in the file is read.
            const double stamp = signedStamps ? static_cast<double>(loadLittleEndian<int32_t>(rec + 4))
                                              : static_cast<double>(loadLittleEndian<uint32_t>(rec + 4));
            times[t] = stamp * timeMult / unitsPerMs;
            const unsigned char* a = rec + 8;
            for (size_t k = 0; k < A; ++k, a += w) {
                double v;
                if constexpr (Kind == BinaryKind::Int16) {
                    const int16_t raw = loadLittleEndian<int16_t>(a);
                    // The most negative value of the integer width marks a missing sample and
                    // becomes NaN.
                    v = raw == INT16_MIN ? NaN : scaleRawValue(raw, mult[k], off[k]);
                } else if constexpr (Kind == BinaryKind::Int32) {
                    const int32_t raw = loadLittleEndian<int32_t>(a);
                    v = raw == INT32_MIN ? NaN : scaleRawValue(raw, mult[k], off[k]);
                } else {
                    const float raw = loadLittleEndian<float>(a);
                    // Float values that are infinite, NaN or at least 3.4e38 in magnitude become
                    // NaN.
                    v = (!std::isfinite(raw) || std::fabs(raw) >= 3.4e38f)
                            ? NaN
                            : scaleRawValue(raw, mult[k], off[k]);
                }
                analogOut[k][t] = v;
            }
            const unsigned char* dw = rec + 8 + A * w;
            for (size_t word = 0, j = 0; word < words; ++word) {
                const uint16_t bits = loadLittleEndian<uint16_t>(dw + 2 * word);
                // Bit b of word w is digital channel 16w + b, lowest bit first. The unused bits of
                // the last word are skipped.
                for (unsigned bit = 0; bit < 16 && j < D; ++bit, ++j)
                    digitalOut[j][t] = static_cast<uint8_t>((bits >> bit) & 1U);
            }
        }
    });
    return s;
}

}  // namespace

// Returns false with fewer than two stamps or when any stamp differs from the first. A NaN stamp
// compares unequal, so it also leaves the axis untouched.
bool synthesizeTimestamps(std::vector<double>& ts, const ComtradeConfig& cfg,
                          const WarningSink& warn) {
    const size_t n = ts.size();
    if (n < 2) return false;
    const double first = ts[0];
    for (size_t i = 1; i < n; ++i)
        if (!(ts[i] == first)) return false;

    const auto& rates = cfg.sampleRates;
    if (!rates.empty() && rates.front().rate > 0) {
        size_t t = 0;
        long long s = 0;
        double b = 0;
        for (const auto& seg : rates) {
            if (!(seg.rate > 0)) continue;
            // Each positive-rate segment fills samples up to its endSample at 1000/rate ms per
            // sample, continuing from the running base b. For example 1000 Hz to sample 100, then
            // 500 Hz to 200, gives samples 0–99 at 0–99 ms and sample 100 + k at 100 + 2k ms.
            // Segments without a positive rate are skipped, leaving b and s unchanged.
            const double p = 1000 / seg.rate;
            const long long e = seg.endSample;
            for (; t < n && static_cast<long long>(t) < e; ++t)
                ts[t] = b + (static_cast<double>(t) - static_cast<double>(s)) * p;
            b += (static_cast<double>(e) - static_cast<double>(s)) * p;
            s = e;
        }
        const double lastRate = rates.back().rate;
        // Samples past the last segment's end continue at the last rate, but only when that rate
        // is positive.
        if (lastRate > 0)
            for (; t < n; ++t)
                ts[t] = b + (static_cast<double>(t) - static_cast<double>(s)) * 1000 / lastRate;
    } else {
        // Without a positive first rate, the samples are spread evenly over trigger time minus
        // start time when that is positive, else over 1000. For example 5 samples over 1000 give
        // 0, 250, 500, 750 and 1000.
        const double span = cfg.triggerTime > cfg.startTime ? cfg.triggerTime - cfg.startTime : 1000;
        for (size_t t = 0; t < n; ++t) ts[t] = static_cast<double>(t) * span / static_cast<double>(n - 1);
    }
    if (warn)
        warn("COMTRADE: Timestamps were absent (all " + formatShortest(first) + " ms). Synthesized " +
             std::to_string(n) + " timestamps from sample rate.");
    return true;
}

RecordingSamples decodeDataFile(std::string_view bytes, const ComtradeConfig& cfg,
                                const WarningSink& warn, const DecodeLimits& limits) {
    // The decoders index the channel lists by the declared counts: a
    // configuration built by hand (not by the CFG parser, which ensures this)
    // must agree with itself before any sample is read.
    auto checkCount = [](long long declared, size_t listed, const char* kind) {
        // A negative declared count also fails, since no list size can match it.
        if (declared >= 0 && static_cast<unsigned long long>(declared) == listed)
            return;
        throw ParseError("DAT parse error: The configuration declares " + std::to_string(declared) +
                         " " + kind + (declared == 1 ? " channel" : " channels") +
                         " but describes " + std::to_string(listed) + ".");
    };
    checkCount(cfg.totalAnalogChannels, cfg.analogChannels.size(), "analog");
    checkCount(cfg.totalDigitalChannels, cfg.digitalChannels.size(), "digital");
    RecordingSamples s;
    if (cfg.dataFileType == "ASCII")
        s = decodeAscii(bytes, cfg, limits);
    else if (cfg.dataFileType == "BINARY")
        s = decodeBinary<BinaryKind::Int16>(bytes, cfg, limits);
    else if (cfg.dataFileType == "BINARY32")
        s = decodeBinary<BinaryKind::Int32>(bytes, cfg, limits);
    else if (cfg.dataFileType == "FLOAT32")
        s = decodeBinary<BinaryKind::Float32>(bytes, cfg, limits);
    else
        throw ParseError("DAT parse error: Unsupported data file type \"" + cfg.dataFileType + "\".");
    // Runs after every decoder, so any file whose stamps are all equal gets its time axis from the
    // configuration.
    synthesizeTimestamps(s.timestamps, cfg, warn);
    return s;
}

// Shape mismatches throw. A sample-count difference and the first decreasing time step only warn,
// and only when a sink is given.
void validateDecodedData(const ComtradeConfig& cfg, const RecordingSamples& s,
                         const WarningSink& warn) {
    const size_t n = s.timestamps.size();
    if (s.analog.size() != static_cast<size_t>(cfg.totalAnalogChannels))
        throw ParseError("Validation error: CFG declares " + std::to_string(cfg.totalAnalogChannels) +
                         " analog channels but DAT produced " + std::to_string(s.analog.size()) + ".");
    if (s.digital.size() != static_cast<size_t>(cfg.totalDigitalChannels))
        throw ParseError("Validation error: CFG declares " + std::to_string(cfg.totalDigitalChannels) +
                         " digital channels but DAT produced " + std::to_string(s.digital.size()) + ".");
    for (size_t k = 0; k < s.analog.size(); ++k)
        if (s.analog[k].size() != n)
            throw ParseError("Validation error: Analog channel " + std::to_string(k) + " has " +
                             std::to_string(s.analog[k].size()) + " samples but expected " +
                             std::to_string(n) + ".");
    for (size_t j = 0; j < s.digital.size(); ++j)
        if (s.digital[j].size() != n)
            throw ParseError("Validation error: Digital channel " + std::to_string(j) + " has " +
                             std::to_string(s.digital[j].size()) + " samples but expected " +
                             std::to_string(n) + ".");
    if (!warn) return;
    // The decoders never yield more samples than a positive declared total, so this warning
    // reports a file that holds fewer samples than declared.
    if (cfg.totalSamples > 0 && static_cast<size_t>(cfg.totalSamples) != n)
        warn("COMTRADE warning: CFG declares " + std::to_string(cfg.totalSamples) +
             " samples but DAT contains " + std::to_string(n) + ". Using actual DAT sample count.");
    // Only the first decrease is reported; the loop stops there.
    for (size_t t = 1; t < n; ++t) {
        if (s.timestamps[t] < s.timestamps[t - 1]) {
            warn("COMTRADE warning: Timestamps are not monotonically increasing at sample " +
                 std::to_string(t) + " (" + formatShortest(s.timestamps[t - 1]) + " ms -> " +
                 formatShortest(s.timestamps[t]) + " ms).");
            break;
        }
    }
}

}  // namespace velmor::comtrade
