/*
 * Checks the readers of the configuration files and the writer of the note of downloaded files.
 * One part reads the sample files kept in the repository, so a change to the samples or to a
 * reader that breaks their agreement shows up here. The other part feeds short JSON texts to the
 * readers and pins what happens to missing, null, misspelt-case and wrongly typed values. The note
 * is also written and read back, which fixes its exact text on disk as well as the fields that
 * come through the round trip.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "config/config_records.h"
#include "support/repo_file.h"

namespace {

using namespace Halvane;
using namespace Halvane::ConfigTool;

const std::string kConfigs = "assets/StreamingAssets/Configs/";

TEST(ConfigSamples, RegionFileListsPlacesInFileOrderWithOptionalPosition) {
    auto r = ReadRegionFile(ReadRepoFile(kConfigs + "RegionDatas.json"));
    ASSERT_TRUE(r) << r.ErrorText();
    // ASSERT rather than EXPECT, because the lines below index the list and would run past its end
    // if it were shorter.
    ASSERT_EQ(r->regionsConfig.size(), 2u);
    const RegionData& plaza = r->regionsConfig[0];
    EXPECT_EQ(plaza.Label, "plaza");
    EXPECT_TRUE(plaza.Enable);
    ASSERT_TRUE(plaza.location);
    EXPECT_DOUBLE_EQ(plaza.location->latitude, 48.8566);
    EXPECT_DOUBLE_EQ(plaza.location->longitude, 2.3522);
    EXPECT_EQ(r->regionsConfig[1].Label, "atrium");
    EXPECT_FALSE(r->regionsConfig[1].location);
}

TEST(ConfigSamples, MapInfoFileHasAServiceRecordForEveryListedPlace) {
    auto regions = ReadRegionFile(ReadRepoFile(kConfigs + "RegionDatas.json"));
    auto maps = ReadMapInfoFile(ReadRepoFile(kConfigs + "MapInfoConfig.json"));
    ASSERT_TRUE(regions) << regions.ErrorText();
    ASSERT_TRUE(maps) << maps.ErrorText();
    // The check goes one way: a listed place must have a service record, but a record without a
    // listed place would pass.
    for (const auto& region : regions->regionsConfig) {
        auto it = maps->mapInfo.find(region.Label);
        ASSERT_NE(it, maps->mapInfo.end()) << region.Label;
        // A record repeats its own map key as Label, and the two must agree.
        EXPECT_EQ(it->second.Label, region.Label);
        EXPECT_EQ(it->second.AraID.size(), 36u);
        // The package ships no credentials; the cloud copy brings them.
        EXPECT_TRUE(it->second.APIKey.empty());
        EXPECT_TRUE(it->second.APISecret.empty());
    }
}

TEST(ConfigSamples, ContentsFileMapsAnnotationNamesToBuilds) {
    auto r = ReadContentsFile(ReadRepoFile(kConfigs + "ContentsConfig.json"));
    ASSERT_TRUE(r) << r.ErrorText();
    // Asserted first because at() throws if the name is absent.
    ASSERT_EQ(r->Contents.count("Arrow"), 1u);
    EXPECT_EQ(r->Contents.at("Arrow").Label, "Arrow");
    EXPECT_EQ(r->Contents.at("Arrow").Urls.Android, "id://df7c7cf3-2cd1-4584-953e-5b682d0cd311");
    EXPECT_EQ(r->Contents.at("Cube").Urls.IPhonePlayer, "id://df7c7cf3-2cd1-4584-953e-5b682d0cd311");
}

TEST(ConfigSamples, DevicesAndEmptyNoteFiles) {
    auto devices = ReadDevicesFile(ReadRepoFile(kConfigs + "DevicesConfig.json"));
    ASSERT_TRUE(devices) << devices.ErrorText();
    // The three values are given in the order in which the record declares its fields.
    EXPECT_EQ(*devices, (DevicesConfigData{false, true, ""}));
    auto note = ReadAssetPathNoteFile(ReadRepoFile(kConfigs + "AssetPathNote.json"));
    ASSERT_TRUE(note) << note.ErrorText();
    EXPECT_TRUE(note->downloadFiles.empty());
}

TEST(ConfigSamples, CloudSamplePackCopiesRead) {
    const std::filesystem::path dir = std::filesystem::path(HALVANE_SOURCE_DIR) / "assets/SamplePlaces/Configs";
    // The pack is optional: a source tree without it skips the test and does not fail it.
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no sample pack";
    const std::string base = "assets/SamplePlaces/Configs/";
    auto regions = ReadRegionFile(ReadRepoFile(base + "RegionDatas.json"));
    // Only success is checked for the pack, not its contents, so places can be changed there
    // without touching this test.
    EXPECT_TRUE(regions) << regions.ErrorText();
    auto debugRegions = ReadRegionFile(ReadRepoFile(base + "RegionDatas_Debug.json"));
    EXPECT_TRUE(debugRegions) << debugRegions.ErrorText();
    auto maps = ReadMapInfoFile(ReadRepoFile(base + "MapInfoConfig.json"));
    EXPECT_TRUE(maps) << maps.ErrorText();
    auto contents = ReadContentsFile(ReadRepoFile(base + "ContentsConfig.json"));
    EXPECT_TRUE(contents) << contents.ErrorText();
    auto devices = ReadDevicesFile(ReadRepoFile(base + "DevicesConfig.json"));
    EXPECT_TRUE(devices) << devices.ErrorText();
}

TEST(RegionFile, MissingOrNullLocationAndLowerCaseKeys) {
    // The three entries cover a location that is absent, one that is null and one whose keys are
    // in another case. Keys match in either case here: "enable" fills Enable and "label" fills
    // Label.
    auto r = ReadRegionFile(
        R"({"regionsConfig":[{"Label":"a","enable":true},{"label":"b","location":null},)"
        R"({"Label":"c","LOCATION":{"Longitude":1.5,"latitude":-2}}]})");
    ASSERT_TRUE(r) << r.ErrorText();
    ASSERT_EQ(r->regionsConfig.size(), 3u);
    EXPECT_TRUE(r->regionsConfig[0].Enable);
    EXPECT_FALSE(r->regionsConfig[0].location);
    EXPECT_EQ(r->regionsConfig[1].Label, "b");
    // The second entry has no enable key, so a place is disabled unless its file says otherwise.
    EXPECT_FALSE(r->regionsConfig[1].Enable);
    EXPECT_FALSE(r->regionsConfig[1].location);
    ASSERT_TRUE(r->regionsConfig[2].location);
    // Location takes longitude first and latitude second, the reverse of the usual way of writing
    // a position.
    EXPECT_EQ(*r->regionsConfig[2].location, (Location{1.5, -2}));
}

TEST(RegionFile, WrongTypeNamesTheEntry) {
    auto r = ReadRegionFile(R"({"regionsConfig":[{"Label":"a"},{"Label":"b","location":{"latitude":"north"}}]})");
    ASSERT_FALSE(r);
    // Indexes in the path start at 0, so [1] is the entry labelled "b". One bad value fails the
    // whole file; the valid first entry is not returned.
    EXPECT_EQ(r.GetError().path, "regionsConfig[1].location.latitude");
    EXPECT_EQ(r.GetError().message, "expected a number, found a string");
}

TEST(MapInfoFile, MissingLabelFindsNothingAndDefaultRecordIsAllEmpty) {
    auto r = ReadMapInfoFile(R"({"mapInfo":{"plaza":{"Label":"plaza","Host":"h","Extra":1}}})");
    ASSERT_TRUE(r) << r.ErrorText();
    EXPECT_EQ(r->mapInfo.count("elsewhere"), 0u);
    EXPECT_EQ(r->mapInfo.at("plaza").Host, "h");
    // A default record equals one with seven empty texts, so a new field with a default that is
    // not empty would show up here.
    EXPECT_EQ(MapServiceInfo{}, (MapServiceInfo{"", "", "", "", "", "", ""}));
}

// Fills all the fields that the writer puts out, so that a field dropped in writing shows up in
// the expected text. The tests change copies of it.
FileInfo SampleFile() {
    FileInfo f;
    f.key = "id://df7c7cf3-2cd1-4584-953e-5b682d0cd311";
    f.name = "markers";
    f.extension = ".glb";
    f.filePath = "Contents/markers.glb";
    f.url = "https://127.0.0.1:8443/files/Bundles/markers.glb";
    f.contentID = "df7c7cf3-2cd1-4584-953e-5b682d0cd311";
    f.modifired = 1735480000000;
    return f;
}

// The twelve keys are the seven fields followed by five capitalised copies: Path repeats filePath,
// and Name, Modifired, Extension and ContentID repeat the fields of the same name. The spelling
// "modifired" is part of the saved format, so correcting it would change the keys in the file.
TEST(AssetPathNoteFile, WritesTwelveKeysInOrderCompact) {
    AssetPathNote note = AssetPathNote::CreateEmpty();
    EXPECT_EQ(WriteAssetPathNoteFile(note), R"({"downloadFiles":{}})");
    FileInfo f = SampleFile();
    note.downloadFiles[f.key] = f;
    EXPECT_EQ(WriteAssetPathNoteFile(note),
              R"({"downloadFiles":{"id://df7c7cf3-2cd1-4584-953e-5b682d0cd311":{)"
              R"("key":"id://df7c7cf3-2cd1-4584-953e-5b682d0cd311","name":"markers","extension":".glb",)"
              R"("filePath":"Contents/markers.glb","url":"https://127.0.0.1:8443/files/Bundles/markers.glb",)"
              R"("contentID":"df7c7cf3-2cd1-4584-953e-5b682d0cd311","modifired":1735480000000,)"
              R"("Path":"Contents/markers.glb","Name":"markers","Modifired":1735480000000,"Extension":".glb",)"
              R"("ContentID":"df7c7cf3-2cd1-4584-953e-5b682d0cd311"}}})");
}

// A web address has no content identifier: it is written as null, as an unset text is,
// and reads back empty.
TEST(AssetPathNoteFile, AWebDownloadWritesItsUnsetContentIdAsNull) {
    AssetPathNote note = AssetPathNote::CreateEmpty();
    FileInfo f;
    f.key = f.url = "https://example.org/pics/a.png";
    f.name = "a";
    f.extension = ".png";
    f.filePath = "Contents/a.png";
    note.downloadFiles[f.key] = f;
    EXPECT_EQ(WriteAssetPathNoteFile(note),
              R"({"downloadFiles":{"https://example.org/pics/a.png":{"key":"https://example.org/pics/a.png","name":"a",)"
              R"("extension":".png","filePath":"Contents/a.png","url":"https://example.org/pics/a.png","contentID":null,)"
              R"("modifired":0,"Path":"Contents/a.png","Name":"a","Modifired":0,"Extension":".png","ContentID":null}}})");
    // Null and an empty text are the same in memory: the null written for contentID comes back as
    // "".
    auto back = ReadAssetPathNoteFile(WriteAssetPathNoteFile(note));
    ASSERT_TRUE(back) << back.ErrorText();
    EXPECT_EQ(back->downloadFiles.at(f.key).contentID, "");
}

TEST(AssetPathNoteFile, WrittenNoteReadsBackEqualThroughARealFile) {
    AssetPathNote note;
    FileInfo f = SampleFile();
    note.downloadFiles[f.key] = f;
    FileInfo g = SampleFile();
    g.key = "https://127.0.0.1:8443/files/Pictures/plaza_2.jpg";
    g.name = "plaza_2";
    g.extension = ".jpg";
    g.filePath = "Contents/plaza_2.jpg";
    // A time of 0 has to come through the round trip as well as a real one.
    g.modifired = 0;
    note.downloadFiles[g.key] = g;

    // The process id in the folder name keeps test processes that run at the same time out of each
    // other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("hv_note_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "Configs");
    const auto path = dir / "Configs" / "AssetPathNote.json";
    // The temporary stream is flushed and closed at the end of this statement, before the file is
    // opened for reading.
    std::ofstream(path, std::ios::binary) << WriteAssetPathNoteFile(note);
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Removed before the first assertion, so a failing one leaves no folder behind. The text has
    // already been read into memory.
    std::filesystem::remove_all(dir);

    auto back = ReadAssetPathNoteFile(text);
    ASSERT_TRUE(back) << back.ErrorText();
    ASSERT_EQ(back->downloadFiles.size(), 2u);
    EXPECT_EQ(back->downloadFiles.at(f.key), f);
    EXPECT_EQ(back->downloadFiles.at(g.key), g);
    // Record equality ignores url and key, so a loss of either would go unnoticed by the two
    // comparisons above.
    EXPECT_EQ(back->downloadFiles.at(f.key).url, f.url);
    EXPECT_EQ(back->downloadFiles.at(f.key).key, f.key);
}

TEST(AssetPathNoteFile, PropertyKeysDoNotOverwriteFields) {
    // The capitalised copies are written but not read back. Path, Name and Modifired come before
    // the real fields here and still do not win over them.
    auto r = ReadAssetPathNoteFile(
        R"({"downloadFiles":{"k":{"Path":"evil/../x","Name":"other","filePath":"Contents/a.png","name":"a",)"
        R"("Modifired":5,"modifired":7,"ContentID":"zzz","Extension":".exe"}}})");
    ASSERT_TRUE(r) << r.ErrorText();
    const FileInfo& f = r->downloadFiles.at("k");
    EXPECT_EQ(f.filePath, "Contents/a.png");
    EXPECT_EQ(f.name, "a");
    EXPECT_EQ(f.modifired, 7);
    // Only the capitalised ContentID and Extension are in the text, and the fields stay empty.
    // Unlike in the region file, a key that differs in case is therefore not taken as a
    // substitute.
    EXPECT_EQ(f.contentID, "");
    EXPECT_EQ(f.extension, "");
}

// Two records count as the same download if name, modifired and filePath agree, even when url,
// key, contentID and extension all differ.
TEST(FileInfoRecord, EqualityLooksAtNameModifiredAndPathOnly) {
    FileInfo a = SampleFile();
    FileInfo b = a;
    b.url = "elsewhere";
    b.key = "other";
    b.contentID = "";
    b.extension = ".bin";
    EXPECT_EQ(a, b);
    b.modifired += 1;
    EXPECT_NE(a, b);
    // b is reset before the next change, so each inequality comes from one field alone.
    b = a;
    b.filePath = "Contents/other.glb";
    EXPECT_NE(a, b);
    b = a;
    b.name = "other";
    EXPECT_NE(a, b);
}

}  // namespace
