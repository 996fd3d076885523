// Place map files: what is written reads back, on disk in the right-handed frame, every kind
// of damaged file (and a map of the old version) is refused with its own reason, and a place
// folder holds one map shared by its blocks.
#include "place_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace {

using halvane_place::PlaceMap;

// Two blocks, one turned and offset, points with one to three descriptors, two views.
PlaceMap SmallMap() {
    // The sizes chosen here feed the byte offsets further down: the label and both block names are
    // five characters long and both ids 36, so a change to any of these strings moves the offsets
    // the tests write out by hand.
    PlaceMap m;
    m.label = "plaza";
    m.blocks.push_back({"3d7e003c-7c63-4604-8af3-b2d8f0a7e0c8", "Plaza", {}});
    vistrel::Pose turned;
    turned.position = {2.5f, 0.0f, -4.0f};
    turned.rotation = glm::angleAxis(glm::radians(30.0f), engine::Vector3(0, 1, 0));
    m.blocks.push_back({"a7c94e10-3b2d-4f6a-8e5c-1d0b9f7a2c48", "Kiosk", turned});
    for (int i = 0; i < 5; ++i) {
        halvane_place::MapPoint p;
        p.position = {0.5f * i, 1.25f, -2.0f - i};
        // Gives counts 1, 2, 3, 1, 2 for the five points, nine descriptors in all, which is the
        // sum the size check in the round-trip test spells out.
        p.descriptorCount = static_cast<std::uint8_t>(1 + i % 3);
        // The first byte is i * 31 + d * 7, so the nine descriptors start with 0, 31, 38, 62, 69,
        // 76, 93, 124 and 131. No two are alike, and a descriptor read back into the wrong place
        // shows up.
        for (std::size_t d = 0; d < p.descriptorCount; ++d)
            for (std::size_t b = 0; b < halvane_place::kDescriptorBytes; ++b) p.descriptors[d][b] = static_cast<std::uint8_t>(i * 31 + d * 7 + b);
        m.points.push_back(p);
    }
    vistrel::Pose camera;
    camera.position = {-1, 1.6f, 1};
    camera.rotation = glm::angleAxis(glm::radians(-20.0f), engine::Vector3(0, 1, 0));
    // Point indices in a view must ascend and stay below the point count. The two views hold six
    // indices together.
    m.views.push_back({camera, {0, 1, 2, 3}});
    camera.position.x = 1;
    // The last index, 4, is the last field before the checksum. Two damage cases overwrite exactly
    // that field, so this view has to stay last and end with it.
    m.views.push_back({camera, {2, 4}});
    return m;
}

// Where the point count lies: the map without points and views ends with the two zero
// counts and the checksum.
std::size_t PointCountOffset(PlaceMap m) {
    // The map comes in by value, so emptying it leaves the caller's map whole.
    m.points.clear();
    m.views.clear();
    // The 16 bytes are two 4-byte counts and the 8-byte checksum. For SmallMap the result is 167:
    // 21 bytes up to and including the block count, then two blocks of 73.
    return halvane_place::EncodePlaceMap(m).size() - 16;
}

// The process id keeps test processes running at the same time apart, and the removal clears what
// an earlier process with the same id may have left. The caller gets an empty folder and removes
// it when done.
std::filesystem::path TempDir(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Writes to a named file but reads through the folder, so the lookup of the map in its folder is
// covered along with the encoding.
TEST(PlaceMapFile, WrittenMapReadsBackThroughAFile) {
    const auto dir = TempDir("place-map-test");
    const PlaceMap m = SmallMap();
    ASSERT_TRUE(halvane_place::WritePlaceMap(dir / "place.hvmap", m));
    auto read = halvane_place::ReadPlaceMapAt(dir);
    // The result is already in memory, so the folder can go before the first check on it; a
    // failing assertion then leaves nothing behind.
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(read) << read.Error();
    const PlaceMap& back = read.Value();
    EXPECT_EQ(back.label, m.label);
    ASSERT_EQ(back.blocks.size(), 2u);
    for (std::size_t b = 0; b < 2; ++b) {
        EXPECT_EQ(back.blocks[b].id, m.blocks[b].id);
        EXPECT_EQ(back.blocks[b].name, m.blocks[b].name);
        // Poses are compared exactly, without a tolerance: mirroring z on the way out and again on
        // the way in changes signs only and must not cost a bit.
        EXPECT_EQ(back.blocks[b].mapFromBlock, m.blocks[b].mapFromBlock);
    }
    ASSERT_EQ(back.points.size(), m.points.size());
    for (std::size_t i = 0; i < m.points.size(); ++i) {
        EXPECT_EQ(back.points[i].position, m.points[i].position);
        // Has to hold before the next loop, which uses the original's count to index the
        // descriptors read back.
        ASSERT_EQ(back.points[i].descriptorCount, m.points[i].descriptorCount);
        for (std::size_t d = 0; d < m.points[i].descriptorCount; ++d) EXPECT_EQ(back.points[i].descriptors[d], m.points[i].descriptors[d]);
    }
    ASSERT_EQ(back.views.size(), 2u);
    EXPECT_EQ(back.views[1].mapFromCamera, m.views[1].mapFromCamera);
    EXPECT_EQ(back.views[0].points, m.views[0].points);
    EXPECT_EQ(back.views[1].points, m.views[1].points);
    // Only the descriptors a point has are stored.
    EXPECT_EQ(halvane_place::EncodePlaceMap(m).size(),
              PointCountOffset(m) + 4 + 5 * (12 + 1) + (1 + 2 + 3 + 1 + 2) * 32 + 4 + 2 * (28 + 4) + 6 * 4 + 8);
}

TEST(PlaceMapFile, OnDiskFramesAreRightHanded) {
    const PlaceMap m = SmallMap();
    const std::string bytes = halvane_place::EncodePlaceMap(m);
    // Skips the 4-byte point count, so this is the first point's x, at byte 171 for SmallMap.
    const std::size_t first = PointCountOffset(m) + 4;
    float z = 0;
    // Copied out with memcpy because the offset need not be aligned for a float. The z follows x
    // and y, hence the 8.
    std::memcpy(&z, bytes.data() + first + 8, 4);
    EXPECT_EQ(z, 2.0f);  // the engine's -2 with z mirrored
    // The second block: position (2.5, 0, 4) and its turn about y the other way round.
    const std::size_t second = 8 + 4 + 2 + 5 + 2 + (2 + 36 + 2 + 5 + 28) + (2 + 36 + 2 + 5);
    // Seven floats, the position x, y, z and then the rotation x, y, z, w. The offset above comes
    // to 139: 21 bytes of header and block count, 73 for the first block, 45 for the second
    // block's id and name with their 2-byte lengths.
    float pose[7];
    std::memcpy(pose, bytes.data() + second, sizeof pose);
    EXPECT_EQ(pose[0], 2.5f);
    EXPECT_EQ(pose[2], 4.0f);
    const vistrel::Pose mirrored = vistrel::MirrorZ(m.blocks[1].mapFromBlock);
    EXPECT_EQ(pose[4], mirrored.rotation.y);
    EXPECT_EQ(pose[6], mirrored.rotation.w);
    // Checks the sign without relying on MirrorZ: a turn of +30 degrees about y has a quaternion y
    // of sin 15°, about 0.26, so the stored one must be negative.
    EXPECT_LT(pose[4], 0.0f);
}

// One way to spoil a good file. The name becomes part of the test's name, apply changes the
// encoded bytes in place and is told where the point count lies, and reason is a piece of text the
// error must contain.
struct Damage {
    const char* name;
    std::function<void(std::string&, std::size_t pointCount)> apply;
    const char* reason;
};

class DamagedPlaceMap : public testing::TestWithParam<Damage> {};

// Each case starts from a fresh encoding, so damages never add up. The error must also carry the
// name given to the decoder, which tells a user which file is meant.
TEST_P(DamagedPlaceMap, IsRefusedWithItsReason) {
    std::string bytes = halvane_place::EncodePlaceMap(SmallMap());
    GetParam().apply(bytes, PointCountOffset(SmallMap()));
    const auto r = halvane_place::DecodePlaceMap(bytes, "plaza.hvmap");
    ASSERT_FALSE(r);
    EXPECT_NE(r.Error().find("plaza.hvmap: "), std::string::npos) << r.Error();
    EXPECT_NE(r.Error().find(GetParam().reason), std::string::npos) << r.Error();
}

// Overwrites four bytes without inserting any, so all later offsets stay valid. The caller must
// leave four bytes from the given position on.
void SetU32(std::string& b, std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); }

// None of the cases recomputes the checksum, so the decoder has to report a bad field by its own
// reason rather than as a mismatch; only the flipped descriptor bit, which leaves every field
// valid, may end as one. The whole file has 624 bytes. A cut to 60 falls inside block 0, which
// spans bytes 21 to 93; one of 300 leaves 324, amid the points; one of 8 takes just the checksum.
// The last view index lies at 612, the size less 8 and 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedPlaceMap,
    testing::Values(
        Damage{"Empty", [](std::string& b, std::size_t) { b.clear(); }, "wrong magic"},
        Damage{"OtherMagic", [](std::string& b, std::size_t) { b[0] = 'X'; }, "wrong magic"},
        Damage{"OldVersion", [](std::string& b, std::size_t) { b[8] = 1; }, "version 1 (one file per block) is no longer read"},
        Damage{"NewerVersion", [](std::string& b, std::size_t) { b[8] = 3; }, "version 3 is not supported"},
        Damage{"CutInHeader", [](std::string& b, std::size_t) { b.resize(14); }, "cut off"},
        Damage{"CutInBlocks", [](std::string& b, std::size_t) { b.resize(60); }, "cut off in block 0"},
        Damage{"CutInPoints", [](std::string& b, std::size_t) { b.resize(b.size() - 300); }, "cut off"},
        Damage{"CutBeforeChecksum", [](std::string& b, std::size_t) { b.resize(b.size() - 8); }, "cut off in the checksum"},
        Damage{"BytesAfter", [](std::string& b, std::size_t) { b += "xx"; }, "2 bytes after the checksum"},
        Damage{"FlippedDescriptorBit", [](std::string& b, std::size_t at) { b[at + 4 + 12 + 1 + 5] ^= 0x10; }, "corrupt (checksum mismatch)"},
        Damage{"EmptyLabel", [](std::string& b, std::size_t) { b[12] = 0; }, "place label length 0"},
        Damage{"NoBlocks", [](std::string& b, std::size_t) { b[8 + 4 + 2 + 5] = 0; }, "block count 0"},
        Damage{"NotAUnitRotation", [](std::string& b, std::size_t) {
                   // The offset adds up to 90, the w of block 0's rotation: its pose starts at 66,
                   // followed by 12 bytes of position and 12 of x, y and z. With w at 2 the
                   // quaternion's length is at least 2, whatever the rest holds.
                   const float two = 2;
                   std::memcpy(&b[8 + 4 + 2 + 5 + 2 + 2 + 36 + 2 + 5 + 12 + 12], &two, 4);
               }, "block 0: the pose is not finite, out of range or not a unit rotation"},
        Damage{"HugePointCount", [](std::string& b, std::size_t at) { SetU32(b, at, 0xffffffffu); }, "over the limit"},
        Damage{"MorePointsThanBytes", [](std::string& b, std::size_t at) { SetU32(b, at, 400000); }, "need more bytes than the file has"},
        Damage{"NoDescriptors", [](std::string& b, std::size_t at) { b[at + 4 + 12] = 0; }, "point 0 has 0 descriptors, not 1..3"},
        Damage{"FourDescriptors", [](std::string& b, std::size_t at) { b[at + 4 + 12] = 4; }, "point 0 has 4 descriptors"},
        Damage{"ViewSeesAMissingPoint", [](std::string& b, std::size_t) { SetU32(b, b.size() - 8 - 4, 9); },
               "view 1 lists points that are not ascending indices below 5"},
        Damage{"ViewPointsNotAscending", [](std::string& b, std::size_t) { SetU32(b, b.size() - 8 - 4, 1); },
               "view 1 lists points that are not ascending"}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// What the reader would refuse is not written either.
TEST(PlaceMapFile, WriterRefusesAMapTheReaderWould) {
    const auto dir = TempDir("place-map-write-test");
    // Each entry breaks one rule of an otherwise good map. The last two share a reason: {3, 1}
    // descends, while {2, 4, 5} ascends but names point 5 where the indices end at 4.
    const std::vector<std::pair<const char*, std::function<void(PlaceMap&)>>> cases = {
        {"the place label", [](PlaceMap& m) { m.label.clear(); }},
        {"1..256 blocks", [](PlaceMap& m) { m.blocks.clear(); }},
        {"not a unit rotation", [](PlaceMap& m) { m.blocks[1].mapFromBlock.rotation.w = 3; }},
        {"1..3 descriptors", [](PlaceMap& m) { m.points[2].descriptorCount = 0; }},
        {"not ascending indices", [](PlaceMap& m) { m.views[0].points = {3, 1}; }},
        {"not ascending indices", [](PlaceMap& m) { m.views[1].points.push_back(5); }},
    };
    for (const auto& [reason, damage] : cases) {
        PlaceMap m = SmallMap();
        damage(m);
        const auto r = halvane_place::WritePlaceMap(dir / "place.hvmap", m);
        ASSERT_FALSE(r) << reason;
        EXPECT_NE(r.Error().find(reason), std::string::npos) << r.Error();
        // The folder is shared by all cases and starts empty, so a refused write must not leave
        // even a partial file under the final name.
        EXPECT_FALSE(std::filesystem::exists(dir / "place.hvmap")) << reason;
    }
    std::filesystem::remove_all(dir);
}

TEST(PlaceMapFile, FolderHoldsOnePlaceMap) {
    const auto dir = TempDir("place-maps-test");
    // The folder exists but is empty, which is an error with its own text and not an empty map.
    EXPECT_NE(halvane_place::ReadPlaceMapAt(dir).Error().find("no place map"), std::string::npos);
    ASSERT_TRUE(halvane_place::WritePlaceMap(dir / "place.hvmap", SmallMap()));
    EXPECT_TRUE(halvane_place::ReadPlaceMapAt(dir));
    // A second map beside it: the place's blocks would not know which map they are in.
    ASSERT_TRUE(halvane_place::WritePlaceMap(dir / "second.hvmap", SmallMap()));
    auto r = halvane_place::ReadPlaceMapAt(dir);
    ASSERT_FALSE(r);
    // The names are expected in alphabetical order, which directory iteration does not promise by
    // itself.
    EXPECT_NE(r.Error().find("2 place maps (place.hvmap, second.hvmap)"), std::string::npos) << r.Error();
    // Per-block files of the old version say what they are.
    std::filesystem::remove(dir / "second.hvmap");
    std::filesystem::remove(dir / "place.hvmap");
    // Byte 8, right after the magic, is the low byte of the version. Changing it alone is enough,
    // since the version is judged before the checksum.
    std::string old = halvane_place::EncodePlaceMap(SmallMap());
    old[8] = 1;
    std::ofstream(dir / "3d7e003c.hvmap", std::ios::binary) << old;
    std::ofstream(dir / "a7c94e10.hvmap", std::ios::binary) << old;
    // Two files lie here again, yet the old version must be reported, not the number of maps, and
    // under the first file's name.
    r = halvane_place::ReadPlaceMapAt(dir);
    ASSERT_FALSE(r);
    EXPECT_NE(r.Error().find("3d7e003c.hvmap: place map version 1"), std::string::npos) << r.Error();
    EXPECT_FALSE(halvane_place::ReadPlaceMapAt(dir / "missing.hvmap"));
    std::filesystem::remove_all(dir);
}

}  // namespace
