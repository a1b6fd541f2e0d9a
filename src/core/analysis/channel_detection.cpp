/*
 * Sorts analog channels into voltages and currents by unit or by the first letter of the name. It
 * works out each channel's phase (A, B, C) from its phase field or from an ordered list of name
 * rules, and recognises line-to-line pairs, residual channels, computed channels and trip
 * digitals. The auto-detect functions scan channels in order and keep the first channel found for
 * each phase slot, so earlier channels win over later duplicates. They all build on detectPhase,
 * detectLLPair and channelRefAt. Matching is ASCII-only and mostly case-insensitive.
 */
#include "core/analysis/channel_detection.h"

#include <cctype>

namespace velmor::analysis {

namespace {

// ASCII-only character classes, as the name rules use them: a letter is
// A–Z or a–z; everything else (digits, punctuation, bytes of non-ASCII
// characters) is a non-letter.
bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isAlnum(char c) {
    return isLetter(c) || isDigit(c);
}
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
// Only a–z change; every other byte, non-ASCII ones included, passes through unchanged, so the
// result never depends on the locale.
char up(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}
char low(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
bool ieq(char a, char b) {
    return up(a) == up(b);
}
// Case is ignored, so "i", "v" and "u" count as well.
bool isIVU(char c) {
    const char u = up(c);
    return u == 'I' || u == 'V' || u == 'U';
}
// sep of the phase rules: one of "_", ".", white space or "-".
bool isPhaseSep(char c) {
    return c == '_' || c == '.' || c == '-' || isSpace(c);
}
// sep of the residual rules: "_", white space or "-".
bool isResidualSep(char c) {
    return c == '_' || c == '-' || isSpace(c);
}

// ASCII-only, like up and low, so non-ASCII bytes are copied as they are.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = low(c);
    return out;
}
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = up(c);
    return out;
}
// Strips white space as isSpace defines it from both ends; an all-blank view gives an empty view.
std::string_view trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b]))
        ++b;
    while (e > b && isSpace(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// The end of the string counts as a boundary, so a match on the last character succeeds.
bool nonLetterOrEnd(std::string_view s, size_t i) {
    return i >= s.size() || !isLetter(s[i]);
}
bool nonAlnumOrEnd(std::string_view s, size_t i) {
    return i >= s.size() || !isAlnum(s[i]);
}
bool wordStart(std::string_view s, size_t i) {
    return i == 0 || !isLetter(s[i - 1]);
}
// Case-insensitive match of `word` at position i.
bool matchAt(std::string_view s, size_t i, std::string_view word) {
    // Guards against reading past the end: a word longer than the rest of s never matches.
    if (i + word.size() > s.size())
        return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (!ieq(s[i + k], word[k]))
            return false;
    return true;
}

// After an I/V/U at position i: the index past an optional phase separator.
size_t afterPhaseSep(std::string_view s, size_t i) {
    // Skips at most one separator, so in "V__A" the letter check lands on the second "_" and
    // fails.
    return (i < s.size() && isPhaseSep(s[i])) ? i + 1 : i;
}

// True when a word-initial I, V or U, after an optional separator, is followed by 0, by a lone O,
// N or E before a non-letter or the end, or by NEUTRAL. "V_N", "IN" and "IO1" match. "VNA" does
// not, because a letter follows the N.
bool matchesNeutral(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (!isIVU(s[i]) || !wordStart(s, i))
            continue;
        const size_t j = afterPhaseSep(s, i + 1);
        if (j >= s.size())
            continue;
        const char c = s[j];
        // A zero counts whatever follows it, so "V01" is neutral.
        if (c == '0')
            return true;
        if ((c == 'o' || c == 'O') && nonLetterOrEnd(s, j + 1))
            return true;
        if (ieq(c, 'N') && nonLetterOrEnd(s, j + 1))
            return true;
        if (matchAt(s, j, "NEUTRAL") && nonLetterOrEnd(s, j + 7))
            return true;
        if (ieq(c, 'E') && nonLetterOrEnd(s, j + 1))
            return true;
    }
    return false;
}

// Rules 1–3: start or non-letter, I/V/U, sep, the letter, then N followed by a
// non-letter or the end, or directly a non-letter or the end.
bool ruleIVUPhaseLetter(std::string_view s, char letter) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (!isIVU(s[i]) || !wordStart(s, i))
            continue;
        const size_t j = afterPhaseSep(s, i + 1);
        if (j >= s.size() || !ieq(s[j], letter))
            continue;
        // An N after the phase letter marks a phase-to-neutral name such as "VAN"; "VANX" fails
        // both tests.
        if (j + 1 < s.size() && ieq(s[j + 1], 'N') && nonLetterOrEnd(s, j + 2))
            return true;
        if (nonLetterOrEnd(s, j + 1))
            return true;
    }
    return false;
}

// Rules 4–6: I/V/U, sep, L and the digit, then non-alphanumeric or end.
bool ruleIVUL(std::string_view s, char digit) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (!isIVU(s[i]))
            continue;
        const size_t j = afterPhaseSep(s, i + 1);
        if (j + 1 < s.size() && ieq(s[j], 'L') && s[j + 1] == digit && nonAlnumOrEnd(s, j + 2))
            return true;
    }
    return false;
}

// Rules 7–9: L and the digit, then non-alphanumeric or end, anywhere.
bool ruleL(std::string_view s, char digit) {
    // No I, V or U is needed, so a token like "FEEDER L2" gives B. "L12" matches neither 1 nor 2.
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (ieq(s[i], 'L') && s[i + 1] == digit && nonAlnumOrEnd(s, i + 2))
            return true;
    return false;
}

// Rules 10–12: PHASE, any run of white space, "_" or "-", then the digit or letter.
bool rulePhaseWord(std::string_view s, char digit, char letter) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (!matchAt(s, i, "PHASE"))
            continue;
        size_t j = i + 5;
        while (j < s.size() && (isSpace(s[j]) || s[j] == '_' || s[j] == '-'))
            ++j;
        if (j < s.size() && (s[j] == digit || ieq(s[j], letter)))
            return true;
    }
    return false;
}

// Rules 13–14: start or non-letter, I/V/U, then the letter, then non-letter or end.
bool ruleIVUNext(std::string_view s, char letter) {
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (isIVU(s[i]) && wordStart(s, i) && ieq(s[i + 1], letter) && nonLetterOrEnd(s, i + 2))
            return true;
    return false;
}

// Rules 15–17 (case-sensitive): start or one of white space, "_", ".", "-",
// the capital letter, then one of those or the end.
bool ruleLoneCapital(std::string_view s, char capital) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != capital)
            continue;
        const bool before = i == 0 || isPhaseSep(s[i - 1]);
        const bool after = i + 1 >= s.size() || isPhaseSep(s[i + 1]);
        if (before && after)
            return true;
    }
    return false;
}

// Rules 18–20: start or non-letter, I/V/U, the digit, then non-alphanumeric or end.
bool ruleIVUDigit(std::string_view s, char digit) {
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (isIVU(s[i]) && wordStart(s, i) && s[i + 1] == digit && nonAlnumOrEnd(s, i + 2))
            return true;
    return false;
}

// Tries the rules in a fixed order and returns the first hit, so a name matching several rules
// takes the earliest. For example, "IA_L2" gives A from rule 1 before rule 8 could give B.
std::optional<std::string> phaseFromName(std::string_view s) {
    if (ruleIVUPhaseLetter(s, 'A'))
        return "A";
    if (ruleIVUPhaseLetter(s, 'B'))
        return "B";
    if (ruleIVUPhaseLetter(s, 'C'))
        return "C";
    if (ruleIVUL(s, '1'))
        return "A";
    if (ruleIVUL(s, '2'))
        return "B";
    if (ruleIVUL(s, '3'))
        return "C";
    if (ruleL(s, '1'))
        return "A";
    if (ruleL(s, '2'))
        return "B";
    if (ruleL(s, '3'))
        return "C";
    if (rulePhaseWord(s, '1', 'A'))
        return "A";
    if (rulePhaseWord(s, '2', 'B'))
        return "B";
    if (rulePhaseWord(s, '3', 'C'))
        return "C";
    if (ruleIVUNext(s, 'R'))
        return "A";
    if (ruleIVUNext(s, 'Y'))
        return "B";
    if (ruleLoneCapital(s, 'A'))
        return "A";
    if (ruleLoneCapital(s, 'B'))
        return "B";
    if (ruleLoneCapital(s, 'C'))
        return "C";
    if (ruleIVUDigit(s, '1'))
        return "A";
    if (ruleIVUDigit(s, '2'))
        return "B";
    if (ruleIVUDigit(s, '3'))
        return "C";
    return std::nullopt;
}

// V or U, an optional "_", an optional L (when allowed), then `tail`.
bool llRule(std::string_view s, std::string_view tail, bool optionalL) {
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = up(s[i]);
        if (c != 'V' && c != 'U')
            continue;
        size_t j = i + 1;
        if (j < s.size() && s[j] == '_')
            ++j;
        if (optionalL && j < s.size() && ieq(s[j], 'L'))
            ++j;
        if (matchAt(s, j, tail))
            return true;
    }
    return false;
}

// Maps "A", "B" and "C" to 0, 1 and 2. Callers pass only detectPhase results, which are always one
// of those three strings.
int phaseSlot(const std::string& phase) {
    return phase[0] - 'A';
}

}  // namespace

// The unit is tested first: v, kv, mv, or any unit containing "volt", in any case. Failing that, a
// name starting with V or U counts. A channel can pass both this and isCurrentChannel, for example
// name "V1" with unit "A", so each caller decides which test wins.
bool isVoltageChannel(const AnalogChannel& ch) {
    const std::string unit = lower(ch.unit);
    if (unit == "v" || unit == "kv" || unit == "mv" || unit.find("volt") != std::string::npos)
        return true;
    return !ch.name.empty() && (up(ch.name[0]) == 'V' || up(ch.name[0]) == 'U');
}

bool isCurrentChannel(const AnalogChannel& ch) {
    const std::string unit = lower(ch.unit);
    if (unit == "a" || unit == "ka" || unit == "ma" || unit.find("amp") != std::string::npos)
        return true;
    return !ch.name.empty() && up(ch.name[0]) == 'I';
}

// A word counts only at the start or after a non-letter, and every occurrence is tried. "I_DIFF_A"
// and "RESTRAINT" count, "IDIFF" does not.
bool isComputedChannelName(std::string_view name) {
    const std::string u = upper(name);
    for (std::string_view word : {"DIFF", "BIAS", "RESTR"}) {
        for (size_t pos = u.find(word); pos != std::string::npos; pos = u.find(word, pos + 1))
            if (pos == 0 || !(u[pos - 1] >= 'A' && u[pos - 1] <= 'Z'))
                return true;
    }
    return false;
}

bool isComputedChannel(const AnalogChannel& ch) {
    return isComputedChannelName(ch.name);
}

// A phase field naming a phase wins after trimming and upper-casing: " l2 " gives B. A field of N
// or E, or any other field longer than one character, rules out a phase. An empty or other
// single-character field falls back to the name, so field "X" with name "IA" gives A.
std::optional<std::string> detectPhase(std::string_view name, std::string_view phaseField) {
    const std::string field = upper(trim(phaseField));
    if (field == "A" || field == "B" || field == "C")
        return field;
    if (field == "1" || field == "L1" || field == "R")
        return "A";
    if (field == "2" || field == "L2" || field == "Y")
        return "B";
    if (field == "3" || field == "L3")
        return "C";
    if (field == "N" || field == "E" || field.size() > 1)
        return std::nullopt;
    // Without this check, "V0 A" would take phase A from the lone-capital rule.
    if (matchesNeutral(name))
        return std::nullopt;
    return phaseFromName(name);
}

std::optional<std::string> detectPhase(const AnalogChannel& ch) {
    return detectPhase(ch.name, ch.phase);
}

// Rules are tried in table order, forward pairs before reversed ones, and a reversed name reports
// the same pair with negated set. "VBA" gives AB negated, and "U_L31" gives CA.
std::optional<LLPair> detectLLPair(std::string_view name) {
    struct Rule {
        const char* tail;
        bool optionalL;
        const char* pair;
        bool negated;
    };
    // Digit tails may be preceded by an L; letter tails may not.
    static const Rule rules[] = {
        {"AB", false, "AB", false}, {"BC", false, "BC", false}, {"CA", false, "CA", false},
        {"12", true, "AB", false},  {"23", true, "BC", false},  {"31", true, "CA", false},
        {"BA", false, "AB", true},  {"CB", false, "BC", true},  {"AC", false, "CA", true},
        {"21", true, "AB", true},   {"32", true, "BC", true},   {"13", true, "CA", true},
    };
    for (const Rule& r : rules)
        if (llRule(name, r.tail, r.optionalL))
            return LLPair{r.pair, r.negated};
    return std::nullopt;
}

// Uses the channel's own index when it has one, and otherwise the 1-based position, so position 0
// without an index gives 1. position must be within channels.
ChannelRef channelRefAt(const std::vector<AnalogChannel>& channels, size_t position) {
    const AnalogChannel& ch = channels[position];
    return {ch.index.value_or((long long)position + 1), ch.name};
}

// Line-to-line voltages are skipped so they never fill a phase slot. The first voltage and the
// first current of each phase are kept, and all six slots must be filled or nothing is returned.
std::optional<PhaseNeutralChannels> autoDetectPhaseNeutralChannels(
    const std::vector<AnalogChannel>& channels) {
    std::optional<ChannelRef> v[3], i[3];
    for (size_t p = 0; p < channels.size(); ++p) {
        const AnalogChannel& ch = channels[p];
        const bool voltage = isVoltageChannel(ch);
        if (voltage && detectLLPair(ch.name))
            continue;
        const auto phase = detectPhase(ch);
        if (!phase)
            continue;
        const int k = phaseSlot(*phase);
        // When the voltage slot is already taken, the same channel can still fill the current slot
        // if isCurrentChannel also holds for it.
        if (voltage && !v[k])
            v[k] = channelRefAt(channels, p);
        else if (isCurrentChannel(ch) && !i[k])
            i[k] = channelRefAt(channels, p);
    }
    for (int k = 0; k < 3; ++k)
        if (!v[k] || !i[k])
            return std::nullopt;
    return PhaseNeutralChannels{*v[0], *v[1], *v[2], *i[0], *i[1], *i[2]};
}

// Needs all three phase currents but only two of the three line-to-line pairs. A missing pair
// stays empty in the result.
std::optional<LLChannels> autoDetectLLChannels(const std::vector<AnalogChannel>& channels) {
    std::optional<LLChannelRef> ll[3];
    std::optional<ChannelRef> i[3];
    for (size_t p = 0; p < channels.size(); ++p) {
        const AnalogChannel& ch = channels[p];
        if (isVoltageChannel(ch)) {
            if (const auto pair = detectLLPair(ch.name)) {
                // Slots 0, 1 and 2 hold AB, BC and CA; detectLLPair returns only those three pair
                // strings.
                const int k = pair->pair == "AB" ? 0 : pair->pair == "BC" ? 1 : 2;
                if (!ll[k]) {
                    const ChannelRef ref = channelRefAt(channels, p);
                    // The negated flag keeps the information that the name was reversed, for
                    // example "VBA" for the AB slot.
                    ll[k] = LLChannelRef{ref.index, ref.name, pair->negated};
                }
            }
        }
        if (isCurrentChannel(ch)) {
            if (const auto phase = detectPhase(ch)) {
                const int k = phaseSlot(*phase);
                if (!i[k])
                    i[k] = channelRefAt(channels, p);
            }
        }
    }
    const int pairs = int(ll[0].has_value()) + int(ll[1].has_value()) + int(ll[2].has_value());
    if (pairs < 2 || !i[0] || !i[1] || !i[2])
        return std::nullopt;
    return LLChannels{ll[0], ll[1], ll[2], *i[0], *i[1], *i[2]};
}

// Phase-neutral detection is tried first, and line-to-line only when it fails. Both also need
// three phase currents, so voltages alone yield nothing.
std::optional<VoltageChannelDetection> autoDetectVoltageChannels(
    const std::vector<AnalogChannel>& channels) {
    if (auto pn = autoDetectPhaseNeutralChannels(channels))
        return VoltageChannelDetection{"phase-neutral", std::move(pn), std::nullopt};
    if (auto ll = autoDetectLLChannels(channels))
        return VoltageChannelDetection{"line-to-line", std::nullopt, std::move(ll)};
    return std::nullopt;
}

// Currents only, the first one per phase; all three phases are required.
std::optional<CurrentChannels> autoDetectCurrentChannels(
    const std::vector<AnalogChannel>& channels) {
    std::optional<ChannelRef> i[3];
    for (size_t p = 0; p < channels.size(); ++p) {
        if (!isCurrentChannel(channels[p]))
            continue;
        const auto phase = detectPhase(channels[p]);
        if (!phase)
            continue;
        const int k = phaseSlot(*phase);
        if (!i[k])
            i[k] = channelRefAt(channels, p);
    }
    if (!i[0] || !i[1] || !i[2])
        return std::nullopt;
    return CurrentChannels{*i[0], *i[1], *i[2]};
}

// Returns 0-based positions, not channel indices, with -1 for a missing phase. A kind other than
// "voltage" or "current" applies no type filter, so every channel with a detectable phase takes
// part.
std::array<int, 3> autoDetectPhaseChannels(const std::vector<AnalogChannel>& channels,
                                           std::string_view kind) {
    std::array<int, 3> out{-1, -1, -1};
    for (size_t p = 0; p < channels.size(); ++p) {
        const AnalogChannel& ch = channels[p];
        if (kind == "voltage") {
            if (!isVoltageChannel(ch) || detectLLPair(ch.name))
                continue;
        } else if (kind == "current") {
            if (!isCurrentChannel(ch))
                continue;
        }
        const auto phase = detectPhase(ch);
        if (!phase)
            continue;
        const int k = phaseSlot(*phase);
        if (out[k] < 0)
            out[k] = int(p);
    }
    return out;
}

// Unlike the auto-detect functions, this skips computed channels and returns partial results. Each
// group is set only when all three of its members were found.
ClassificationChannels detectClassificationChannels(const std::vector<AnalogChannel>& channels) {
    std::optional<ChannelRef> v[3], i[3], ll[3];
    bool sawLL = false;
    for (size_t p = 0; p < channels.size(); ++p) {
        const AnalogChannel& ch = channels[p];
        // Computed channels such as differential or restraint quantities are kept out of every
        // group.
        if (isComputedChannel(ch))
            continue;
        if (isVoltageChannel(ch)) {
            if (const auto pair = detectLLPair(ch.name)) {
                sawLL = true;
                const int k = pair->pair == "AB" ? 0 : pair->pair == "BC" ? 1 : 2;
                if (!ll[k])
                    ll[k] = channelRefAt(channels, p);
            } else if (const auto phase = detectPhase(ch)) {
                const int k = phaseSlot(*phase);
                if (!v[k])
                    v[k] = channelRefAt(channels, p);
            }
        }
        if (isCurrentChannel(ch)) {
            if (const auto phase = detectPhase(ch)) {
                const int k = phaseSlot(*phase);
                if (!i[k])
                    i[k] = channelRefAt(channels, p);
            }
        }
    }
    ClassificationChannels out;
    if (v[0] && v[1] && v[2]) {
        out.voltages = PhaseRefs{*v[0], *v[1], *v[2]};
        out.voltageMode = "phase-neutral";
    } else {
        // Reports line-to-line whenever any pair was seen, even when llVoltages stays empty
        // because a pair is missing.
        out.voltageMode = sawLL ? "line-to-line" : "none";
    }
    if (ll[0] && ll[1] && ll[2])
        out.llVoltages = LLRefs{*ll[0], *ll[1], *ll[2]};
    if (i[0] && i[1] && i[2])
        out.currents = PhaseRefs{*i[0], *i[1], *i[2]};
    return out;
}

// Groups current channels into A, B, C sets in channel order; the order inside a set does not
// matter. A phase that repeats before its set is complete drops the partial set and starts a new
// one. IA1, IB1, IA2, IB2, IC2 gives one set, built from the last three.
std::vector<PhaseRefs> detectAllCurrentSets(const std::vector<AnalogChannel>& channels) {
    std::vector<PhaseRefs> sets;
    std::optional<ChannelRef> cur[3];
    for (size_t p = 0; p < channels.size(); ++p) {
        const AnalogChannel& ch = channels[p];
        if (isComputedChannel(ch) || !isCurrentChannel(ch))
            continue;
        const auto phase = detectPhase(ch);
        if (!phase)
            continue;
        const int k = phaseSlot(*phase);
        if (cur[k]) {
            cur[0].reset();
            cur[1].reset();
            cur[2].reset();
        }
        cur[k] = channelRefAt(channels, p);
        // Once a set is complete it is stored and the slots are cleared, so later channels start
        // the next set.
        if (cur[0] && cur[1] && cur[2]) {
            sets.push_back(PhaseRefs{*cur[0], *cur[1], *cur[2]});
            cur[0].reset();
            cur[1].reset();
            cur[2].reset();
        }
    }
    return sets;
}

namespace {

// Index past an optional residual separator at i.
size_t afterResidualSep(std::string_view s, size_t i) {
    return (i < s.size() && isResidualSep(s[i])) ? i + 1 : i;
}
bool isOorZero(char c) {
    return c == '0' || c == 'o' || c == 'O';
}

// Patterns are anchored at the start of the name, and the caller trims it. The forms are: I, an
// optional separator, then O with at most one trailing digit, a lone E, N or 0, or RES followed by
// anything; or 3I, an optional separator, then O or 0. "I_N", "IO2", "IRES_X" and "3I0" match;
// "IN1" does not.
bool residualCurrentName(std::string_view s) {
    if (s.empty())
        return false;
    if (ieq(s[0], 'I')) {
        const size_t j = afterResidualSep(s, 1);
        if (j < s.size()) {
            const char c = s[j];
            // I sep O digit? end
            if (ieq(c, 'O') && (j + 1 == s.size() || (j + 2 == s.size() && isDigit(s[j + 1]))))
                return true;
            if ((ieq(c, 'E') || ieq(c, 'N') || c == '0') && j + 1 == s.size())
                return true;
            if (matchAt(s, j, "RES"))
                return true;
        }
    }
    if (s.size() >= 2 && s[0] == '3' && ieq(s[1], 'I')) {
        const size_t j = afterResidualSep(s, 2);
        if (j < s.size() && isOorZero(s[j]))
            return true;
    }
    return false;
}

// The forms are: V with O and an optional digit, a lone E or 0, N alone or followed by G or E, or
// RES; U with O or 0 and an optional digit; or 3, V, then O or 0, each step allowing one
// separator. "VNG", "U0" and "3V_0" match; "V01" does not.
bool residualVoltageName(std::string_view s) {
    if (s.empty())
        return false;
    // O (or 0 when allowZero), then either the end or exactly one digit and the end.
    auto oDigitEnd = [&](size_t j, bool allowZero) {
        if (j >= s.size())
            return false;
        if (!(ieq(s[j], 'O') || (allowZero && s[j] == '0')))
            return false;
        return j + 1 == s.size() || (j + 2 == s.size() && isDigit(s[j + 1]));
    };
    if (ieq(s[0], 'V')) {
        const size_t j = afterResidualSep(s, 1);
        if (oDigitEnd(j, false))
            return true;
        if (j < s.size()) {
            const char c = s[j];
            if ((ieq(c, 'E') || c == '0') && j + 1 == s.size())
                return true;
            if (ieq(c, 'N') && (j + 1 == s.size() ||
                                (j + 2 == s.size() && (ieq(s[j + 1], 'G') || ieq(s[j + 1], 'E')))))
                return true;
            if (matchAt(s, j, "RES"))
                return true;
        }
    }
    if (ieq(s[0], 'U')) {
        if (oDigitEnd(afterResidualSep(s, 1), true))
            return true;
    }
    if (s[0] == '3') {
        size_t j = afterResidualSep(s, 1);
        if (j < s.size() && ieq(s[j], 'V')) {
            j = afterResidualSep(s, j + 1);
            if (j < s.size() && isOorZero(s[j]))
                return true;
        }
    }
    return false;
}

}  // namespace

// Only the exact units a, ka and ma qualify, in any case but untrimmed, unlike the looser unit
// test of isCurrentChannel. Returns the first matching position, or -1.
int findResidualCurrentChannel(const std::vector<AnalogChannel>& channels) {
    for (size_t p = 0; p < channels.size(); ++p) {
        const std::string unit = lower(channels[p].unit);
        if (unit != "a" && unit != "ka" && unit != "ma")
            continue;
        if (residualCurrentName(trim(channels[p].name)))
            return int(p);
    }
    return -1;
}

// Only v and kv qualify, so an mV channel, which isVoltageChannel accepts, is never chosen here.
// Returns the first matching position, or -1.
int findResidualVoltageChannel(const std::vector<AnalogChannel>& channels) {
    for (size_t p = 0; p < channels.size(); ++p) {
        const std::string unit = lower(channels[p].unit);
        if (unit != "v" && unit != "kv")
            continue;
        if (residualVoltageName(trim(channels[p].name)))
            return int(p);
    }
    return -1;
}

// Keeps, in channel order, every digital channel whose name contains "trip" in any case, such as
// "TRIP_A" or "CB Trip", with its 0-based position and normal state. No matches give an empty
// vector.
std::vector<TripChannel> detectTripChannels(const std::vector<DigitalChannel>& channels) {
    std::vector<TripChannel> out;
    for (size_t p = 0; p < channels.size(); ++p)
        if (lower(channels[p].name).find("trip") != std::string::npos)
            out.push_back({int(p), channels[p].name, channels[p].normalState});
    return out;
}

}  // namespace velmor::analysis
