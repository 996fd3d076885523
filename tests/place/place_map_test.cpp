// Place map files: what is written reads back, and every kind of damaged file is refused
// with its own reason.
#include "place_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using halvane_place::PlaceMap;

PlaceMap SmallMap() {
    PlaceMap m;
    m.blockId = "3d7e003c-7c63-4604-8af3-b2d8f0a7e0c8";
    m.blockName = "Plaza";
    for (int i = 0; i < 5; ++i) {
        halvane_place::MapPoint p;
        p.position = {0.5f * i, 1.25f, -2.0f - i};
        for (std::size_t b = 0; b < p.descriptor.size(); ++b) p.descriptor[b] = static_cast<std::uint8_t>(i * 31 + b);
        m.points.push_back(p);
    }
    return m;
}

TEST(PlaceMapFile, WrittenMapReadsBackThroughAFile) {
    const auto dir = std::filesystem::temp_directory_path() / ("place-map-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const PlaceMap m = SmallMap();
    ASSERT_TRUE(halvane_place::WritePlaceMap(dir / "plaza.hvmap", m));
    auto maps = halvane_place::ReadPlaceMaps(dir);
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(maps) << maps.Error();
    ASSERT_EQ(maps.Value().size(), 1u);
    const PlaceMap& back = maps.Value()[0];
    EXPECT_EQ(back.blockId, m.blockId);
    EXPECT_EQ(back.blockName, m.blockName);
    ASSERT_EQ(back.points.size(), m.points.size());
    for (std::size_t i = 0; i < m.points.size(); ++i) {
        EXPECT_EQ(back.points[i].position, m.points[i].position);
        EXPECT_EQ(back.points[i].descriptor, m.points[i].descriptor);
    }
}

TEST(PlaceMapFile, OnDiskPointsAreRightHanded) {
    const std::string bytes = halvane_place::EncodePlaceMap(SmallMap());
    // The first point follows magic, version, id and name and the count.
    const std::size_t first = 8 + 4 + 2 + 36 + 2 + 5 + 4;
    float z = 0;
    std::memcpy(&z, bytes.data() + first + 8, 4);
    EXPECT_EQ(z, 2.0f);  // the engine's -2 with z mirrored
}

struct Damage {
    const char* name;
    std::function<void(std::string&)> apply;
    const char* reason;
};

class DamagedPlaceMap : public testing::TestWithParam<Damage> {};

TEST_P(DamagedPlaceMap, IsRefusedWithItsReason) {
    std::string bytes = halvane_place::EncodePlaceMap(SmallMap());
    GetParam().apply(bytes);
    const auto r = halvane_place::DecodePlaceMap(bytes, "plaza.hvmap");
    ASSERT_FALSE(r);
    EXPECT_NE(r.Error().find("plaza.hvmap: "), std::string::npos) << r.Error();
    EXPECT_NE(r.Error().find(GetParam().reason), std::string::npos) << r.Error();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedPlaceMap,
    testing::Values(
        Damage{"Empty", [](std::string& b) { b.clear(); }, "wrong magic"},
        Damage{"OtherMagic", [](std::string& b) { b[0] = 'X'; }, "wrong magic"},
        Damage{"OtherVersion", [](std::string& b) { b[8] = 2; }, "version 2 is not supported"},
        Damage{"CutInHeader", [](std::string& b) { b.resize(14); }, "cut off"},
        Damage{"CutInPoints", [](std::string& b) { b.resize(b.size() - 50); }, "cut off"},
        Damage{"CutBeforeChecksum", [](std::string& b) { b.resize(b.size() - 8); }, "cut off"},
        Damage{"BytesAfter", [](std::string& b) { b += "xx"; }, "2 bytes after the checksum"},
        Damage{"FlippedDescriptorBit", [](std::string& b) { b[b.size() - 20] ^= 0x10; }, "corrupt (checksum mismatch)"},
        Damage{"EmptyBlockId", [](std::string& b) { b[12] = 0; b[13] = 0; }, "block id length 0"},
        Damage{"HugePointCount", [](std::string& b) { std::memset(&b[8 + 4 + 2 + 36 + 2 + 5], 0xff, 4); }, "over the limit"}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(PlaceMapFile, FolderOfMapsNamesTheBadFile) {
    const auto dir = std::filesystem::temp_directory_path() / ("place-maps-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(halvane_place::WritePlaceMap(dir / "a.hvmap", SmallMap()));
    std::ofstream(dir / "b.hvmap") << "HVPLCMAP";
    const auto r = halvane_place::ReadPlaceMaps(dir);
    std::filesystem::remove_all(dir);
    ASSERT_FALSE(r);
    EXPECT_NE(r.Error().find("b.hvmap"), std::string::npos) << r.Error();
    EXPECT_FALSE(halvane_place::ReadPlaceMaps(dir / "missing"));
}

}  // namespace
