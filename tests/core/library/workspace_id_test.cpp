/*
 * Checks how computeWorkspaceId turns a recording's file set into a "local:"-prefixed id. It pins
 * fixed expected ids for a cfg/dat/hdr set and for a combined cff set. It also shows that a
 * combined file's id ignores the other parts and its own name, that an empty set yields no id, and
 * that moving bytes from one part to the next changes the id.
 */
#include "core/library/workspace_id.h"

#include <gtest/gtest.h>

using namespace velmor::library;
using velmor::comtrade::NamedBytes;
using velmor::comtrade::RecordingFileSet;

TEST(WorkspaceId, DigestOverKindSizeLinesAndBytes) {
    RecordingFileSet pair;
    pair.cfg = NamedBytes{"a.cfg", "abc"};
    pair.dat = NamedBytes{"a.dat", "xy"};
    pair.hdr = NamedBytes{"a.hdr", ""};
    EXPECT_EQ(computeWorkspaceId(pair),
              "local:f317a4f1c581efc07e53c440cb260ccecd79227066f2ac3e81388a0557c850a0");

    // A combined file wins and its id ignores every other part and all names.
    RecordingFileSet combined = pair;
    // The combined file holds the same "abc" as the cfg part, yet its id differs from the pair's
    // id, because only the combined file feeds the digest once it is present.
    combined.cff = NamedBytes{"whatever.cff", "abc"};
    EXPECT_EQ(computeWorkspaceId(combined),
              "local:320a3dbb52862e2d8dcf905ae6dec586589545ff2a66c5128fc9c1e79d453db2");
    combined.cff->name = "renamed.CFF";
    EXPECT_EQ(computeWorkspaceId(combined),
              "local:320a3dbb52862e2d8dcf905ae6dec586589545ff2a66c5128fc9c1e79d453db2");

    // A set with no parts yields nullopt rather than an id over nothing.
    EXPECT_EQ(computeWorkspaceId(RecordingFileSet{}), std::nullopt);
    EXPECT_TRUE(isLocalWorkspaceId("local:ab"));
    EXPECT_FALSE(isLocalWorkspaceId("remote:ab"));
}

TEST(WorkspaceId, MovingBytesBetweenPartsChangesTheId) {
    // Both sets concatenate to "abc" across cfg and dat, so equal ids here would mean the part
    // boundaries do not reach the digest.
    RecordingFileSet a, b;
    a.cfg = NamedBytes{"x.cfg", "ab"};
    a.dat = NamedBytes{"x.dat", "c"};
    b.cfg = NamedBytes{"x.cfg", "a"};
    b.dat = NamedBytes{"x.dat", "bc"};
    EXPECT_NE(computeWorkspaceId(a), computeWorkspaceId(b));
}
